# Installation and Debian packages.
#
#   cmake --install build [--prefix <p>]     (DESTDIR is honoured)
#   tools/dev package                        the .deb files into build/packages/
#
# Each install rule names a CPack component; each component is one Debian package:
#
#   runtime     orv              automation runtime, components, system registry, orvdb, man page
#   dev         orv-dev          headers under include/orv/, CMake package, pkg-config file
#   python      python3-orv      the module `orv` for Debian's python3
#   button      orv-button       the button library (linked by Qt front-ends) and Designer plugin
#   button-dev  orv-button-dev   the button's headers, development link and pkg-config file
#
# Components built with orv_add_component install themselves (cmake/OrvComponent.cmake).
include(CMakePackageConfigHelpers)

set(ORV_INSTALL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/orv")

# The automation runtime, with its public headers and the CMake package that finds it.
install(TARGETS orv_automation EXPORT orvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(DIRECTORY automation/include/orv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT orvTargets NAMESPACE orv:: DESTINATION ${ORV_INSTALL_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/orvConfig.cmake.in "${CMAKE_BINARY_DIR}/orvConfig.cmake"
  INSTALL_DESTINATION ${ORV_INSTALL_CMAKE_DIR})
write_basic_package_version_file("${CMAKE_BINARY_DIR}/orvConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/orvConfig.cmake" "${CMAKE_BINARY_DIR}/orvConfigVersion.cmake"
  DESTINATION ${ORV_INSTALL_CMAKE_DIR} COMPONENT dev)
configure_file(cmake/orv.pc.in "${CMAKE_BINARY_DIR}/orv.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/orv.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# orvdb and its manual page (compressed, as Debian keeps manual pages).
orv_install_rpath(orvdb "${CMAKE_INSTALL_BINDIR}")
get_property(ORV_HAS_PRIVATE_LIBRARIES GLOBAL PROPERTY ORV_HAS_PRIVATE_LIBRARIES)
if(ORV_HAS_PRIVATE_LIBRARIES)
  # Libraries of orv_install_private_library live in the private folder, off the system's path.
  file(RELATIVE_PATH ORV_PRIVATE_REL "/${CMAKE_INSTALL_BINDIR}" "/${ORV_INSTALL_COMPONENT_DIR}")
  get_target_property(ORV_ORVDB_RPATH orvdb INSTALL_RPATH)
  if(NOT ORV_ORVDB_RPATH)
    set(ORV_ORVDB_RPATH "")
  endif()
  set_target_properties(orvdb PROPERTIES INSTALL_RPATH "${ORV_ORVDB_RPATH};\$ORIGIN/${ORV_PRIVATE_REL}")
endif()
install(TARGETS orvdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/orvdb.1.gz"
  COMMAND gzip -9n -c "${PROJECT_SOURCE_DIR}/tools/orvdb.1" > "${CMAKE_BINARY_DIR}/orvdb.1.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/orvdb.1")
add_custom_target(orv_manual ALL DEPENDS "${CMAKE_BINARY_DIR}/orvdb.1.gz")
install(FILES "${CMAKE_BINARY_DIR}/orvdb.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT runtime)

# The Python module, where Debian's python3 finds it: the shared dist-packages folder under /usr,
# the version's own under another prefix (/usr/local/lib/python3.X/dist-packages).
execute_process(COMMAND /usr/bin/python3 -c
  "import sys; print(f'{sys.version_info[0]}.{sys.version_info[1]}')"
  OUTPUT_VARIABLE ORV_PYTHON_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
if(TARGET orv_python)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(ORV_INSTALL_PYTHON_DIR "lib/python3/dist-packages")
  else()
    set(ORV_INSTALL_PYTHON_DIR "lib/python${ORV_PYTHON_VERSION}/dist-packages")
  endif()
  orv_install_rpath(orv_python "${ORV_INSTALL_PYTHON_DIR}")
  install(TARGETS orv_python LIBRARY DESTINATION ${ORV_INSTALL_PYTHON_DIR} COMPONENT python)
endif()

# The button's headers and pkg-config file for Qt front-ends that link its widget.
if(TARGET VelnorButton)
  foreach(part core control qt)
    install(DIRECTORY button/${part}/include/velnor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orv
      COMPONENT button-dev)
  endforeach()
  configure_file(cmake/orv-button.pc.in "${CMAKE_BINARY_DIR}/orv-button.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/orv-button.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT button-dev)
endif()

# Every package carries its copyright file and changelog under /usr/share/doc/<package>/.
set(ORV_PACKAGES runtime orv dev orv-dev python python3-orv button orv-button
                 button-dev orv-button-dev)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/changelog.gz"
  COMMAND gzip -9n -c "${PROJECT_SOURCE_DIR}/cmake/debian/changelog" > "${CMAKE_BINARY_DIR}/changelog.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/debian/changelog")
add_custom_target(orv_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/changelog.gz")
set(ORV_CPACK_COMPONENTS "")
while(ORV_PACKAGES)
  list(POP_FRONT ORV_PACKAGES component package)
  if(component MATCHES "^button" AND NOT TARGET VelnorButton)
    continue()
  endif()
  if(component STREQUAL "python" AND NOT TARGET orv_python)
    continue()
  endif()
  list(APPEND ORV_CPACK_COMPONENTS ${component})
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
  install(FILES "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    RENAME changelog.Debian.gz COMPONENT ${component})
endwhile()

# Debian packages through CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_NAME orv)
set(CPACK_PACKAGE_VENDOR "ORV")
set(CPACK_PACKAGE_CONTACT "ORV maintainers <maintainers@users.noreply.c-seed-6867bb39.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://c-seed-6867bb39.example/orv")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ORV_CPACK_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# dpkg-shlibdeps finds our own libraries in the build tree; the packages that hold them are
# named in the Depends below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/automation"
    "${CMAKE_BINARY_DIR}/button")
# Packages with public shared libraries have ldconfig run through a trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
set(CPACK_DEBIAN_BUTTON_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
set(ORV_DEB_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "business objects for traders' accounts and stock - runtime
The automation runtime (late-bound objects, class registry, events), the
company, account, voucher, trade and item components over SQLite year
databases, the system class registry and the orvdb tool.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "orv (= ${ORV_DEB_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "business objects for traders' accounts and stock - development files
Headers for late-bound front-ends (Variant, errors, class registry,
dispatch, events), the CMake package orv (find_package(orv CONFIG) gives
orv::automation) and the pkg-config file orv.pc.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "orv (= ${ORV_DEB_VERSION}), python3 (>= ${ORV_PYTHON_VERSION}~), python3 (<< ${ORV_PYTHON_VERSION}.99)")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "business objects for traders' accounts and stock - Python module
The module orv drives every installed component by late binding:
orv.create(ProgID) gives an object whose attributes are
its properties and methods.")
set(CPACK_DEBIAN_BUTTON_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_BUTTON_PACKAGE_DEPENDS "orv (= ${ORV_DEB_VERSION})")
set(CPACK_COMPONENT_BUTTON_DESCRIPTION
  "business objects for traders' accounts and stock - hover button
The flat hover push-button control VelnorButton: its automation class,
its Qt 6 widget for front-ends that link it, and its Qt Designer plugin.")
set(CPACK_DEBIAN_BUTTON-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_BUTTON-DEV_PACKAGE_DEPENDS
  "orv-button (= ${ORV_DEB_VERSION}), orv-dev (= ${ORV_DEB_VERSION}), qt6-base-dev")
set(CPACK_COMPONENT_BUTTON-DEV_DESCRIPTION
  "business objects for traders' accounts and stock - button development files
Headers of the hover button's widget and core, its development link and
the pkg-config file orv-button.pc.")
include(CPack)
