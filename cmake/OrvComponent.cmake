include(GNUInstallDirs)

# Where components are installed: a private library folder, since they are loaded by class id
# through the registry and never linked. The installed system registry lives in its
# registry.d/ folder, one file per package that ships components.
set(ORV_INSTALL_COMPONENT_DIR "${CMAKE_INSTALL_LIBDIR}/orv")
set(ORV_INSTALL_REGISTRY_DIR "${ORV_INSTALL_COMPONENT_DIR}/registry.d")
# The system registry files, one per package, built beside the build's own registry: each
# component registers itself there under its installed location, relative to the registry.d/
# folder, so that nothing is written outside the build tree (or DESTDIR) when packaging.
set(ORV_SYSTEM_REGISTRY_STAGE "${CMAKE_BINARY_DIR}/system-registry.d")

# orv_install_rpath(<target> <install folder>): outside /usr, an installed binary of ours finds
# the automation runtime in <libdir> through a run path relative to its own folder; under /usr
# the system's library path finds it and no run path is set.
function(orv_install_rpath target folder)
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    file(RELATIVE_PATH rel "/${folder}" "/${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/${rel}")
  endif()
endfunction()

# orv_add_component(<target> SOURCES ... [LIBS ...] [PACKAGE <package>] [LINKABLE]): a
# component library (shared, loaded on demand by the class registry) that links the automation
# runtime. After every build it is registered into the build's registry file, which the tests and
# the walkthrough use, and into its package's system registry file.
#
# Installed (`cmake --install`, `tools/dev package`) into the private folder <libdir>/orv, in the
# package `runtime` (Debian package "orv") unless PACKAGE names another. LINKABLE marks a library
# that front-ends also link (the button's widget): it gets a SONAME and is installed into <libdir>
# with its development link in the package "<package>-dev" ("dev" for runtime).
function(orv_add_component target)
  cmake_parse_arguments(ARG "LINKABLE" "PACKAGE" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_PACKAGE)
    set(ARG_PACKAGE runtime)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE orv_automation ${ARG_LIBS})
  add_dependencies(${target} orvdb)
  if(ARG_LINKABLE)
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    orv_install_rpath(${target} "${CMAKE_INSTALL_LIBDIR}")
    set(dev_package ${ARG_PACKAGE}-dev)
    if(ARG_PACKAGE STREQUAL "runtime")
      set(dev_package dev)
    endif()
    set(installed_as "../../$<TARGET_SONAME_FILE_NAME:${target}>")
    install(TARGETS ${target}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ARG_PACKAGE}
              NAMELINK_COMPONENT ${dev_package})
  else()
    orv_install_rpath(${target} "${ORV_INSTALL_COMPONENT_DIR}")
    set(installed_as "../$<TARGET_FILE_NAME:${target}>")
    install(TARGETS ${target}
      LIBRARY DESTINATION ${ORV_INSTALL_COMPONENT_DIR} COMPONENT ${ARG_PACKAGE} NAMELINK_SKIP)
  endif()
  set(system_registry "${ORV_SYSTEM_REGISTRY_STAGE}/${ARG_PACKAGE}.txt")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND orvdb register --registry "${ORV_BUILD_REGISTRY}" "$<TARGET_FILE:${target}>"
    COMMAND orvdb register --registry "${system_registry}" --as "${installed_as}"
            "$<TARGET_FILE:${target}>"
    COMMENT "Registering ${target}"
    VERBATIM)
  # The package's registry file is installed once, by whichever component comes first.
  get_property(installed GLOBAL PROPERTY ORV_REGISTRY_PACKAGES)
  if(NOT ARG_PACKAGE IN_LIST installed)
    set_property(GLOBAL APPEND PROPERTY ORV_REGISTRY_PACKAGES ${ARG_PACKAGE})
    install(FILES "${system_registry}" DESTINATION ${ORV_INSTALL_REGISTRY_DIR}
      COMPONENT ${ARG_PACKAGE})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_COMPONENTS ${target})
endfunction()

# orv_install_private_library(<target> [PACKAGE <package>]): installs a shared library that only
# our own programs link (not a component, not for front-ends) into the private folder
# <libdir>/orv, in the package `runtime` by default; orvdb finds it there through a run path
# relative to its own folder. A static library needs nothing of this.
function(orv_install_private_library target)
  cmake_parse_arguments(ARG "" "PACKAGE" "" ${ARGN})
  if(NOT ARG_PACKAGE)
    set(ARG_PACKAGE runtime)
  endif()
  orv_install_rpath(${target} "${ORV_INSTALL_COMPONENT_DIR}")
  install(TARGETS ${target}
    LIBRARY DESTINATION ${ORV_INSTALL_COMPONENT_DIR} COMPONENT ${ARG_PACKAGE} NAMELINK_SKIP)
  set_property(GLOBAL PROPERTY ORV_HAS_PRIVATE_LIBRARIES ON)
endfunction()

# orv_install_designer_plugin(<target> [PACKAGE <package>]): installs a Qt Designer plugin where
# Qt's Designer looks for plugins (<Qt plugins>/designer), in the button's package by default.
function(orv_install_designer_plugin target)
  cmake_parse_arguments(ARG "" "PACKAGE" "" ${ARGN})
  if(NOT ARG_PACKAGE)
    set(ARG_PACKAGE button)
  endif()
  if(NOT QT6_INSTALL_PLUGINS)
    set(QT6_INSTALL_PLUGINS "${CMAKE_INSTALL_LIBDIR}/qt6/plugins")
  endif()
  orv_install_rpath(${target} "${QT6_INSTALL_PLUGINS}/designer")
  install(TARGETS ${target}
    LIBRARY DESTINATION "${QT6_INSTALL_PLUGINS}/designer" COMPONENT ${ARG_PACKAGE} NAMELINK_SKIP)
endfunction()

# orv_add_test(<target> SOURCES ... LIBS ...): a GoogleTest program run by CTest against the
# build's registry file.
# SERVER: the suite runs a second time on a PostgreSQL server, as tests named "pg/..." with the
# label pg-suites (ORV_TEST_ENGINE=pg; the server is the one ORV_TEST_PG_URI names, which
# `tools/dev test-pg` starts; without it those tests skip and say why).
function(orv_add_test target)
  cmake_parse_arguments(ARG "SERVER" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE orv_automation GTest::gtest GTest::gtest_main ${ARG_LIBS})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "ORV_REGISTRY=${ORV_BUILD_REGISTRY}"
    DISCOVERY_TIMEOUT 60)
  if(ARG_SERVER)
    gtest_discover_tests(${target}
      TEST_PREFIX "pg/" TEST_LIST ${target}_PG_TESTS
      PROPERTIES ENVIRONMENT "ORV_REGISTRY=${ORV_BUILD_REGISTRY}"
        ENVIRONMENT_MODIFICATION "ORV_TEST_ENGINE=set:pg" LABELS pg-suites
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
