// The functions a caller's query translated for the server calls (the orv_... forms of
// dialect/functions.def), made in each year schema: the original dialect's Like, &, Mod and \,
// its text, number and date functions and Format, with the meaning the file engine's registered
// functions give them (dialect/runtime.cc). They are SQL and PL/pgSQL, immutable or stable,
// touch no table and depend on no setting but the session's time zone; a value the dialect
// refuses (Null where none may be, a text that is no number or date, a count out of range) makes
// the query fail with the same sentence as on the file.
//
// A schema made before they existed gets them when it is next opened. Their names carry a
// version (orv_dialect_v1): a change to them is a new version, installed the same way.
#include "postgres_dialect.h"

#include <string>
#include <vector>

#include "postgres.h"

namespace orv::db::pg {
namespace {

constexpr std::string_view kVersionFunction = "orv_dialect_v1";

// Every function, written for the schema @S.
constexpr std::string_view kFunctionsSql = R"sql(
CREATE OR REPLACE FUNCTION @S.orv_like_pattern(p text) RETURNS text
IMMUTABLE STRICT LANGUAGE plpgsql AS $f$
DECLARE
  re text := '^';
  i integer := 1;
  n integer := length(p);
  c text;
  k integer;
  cls text;
BEGIN
  WHILE i <= n LOOP
    c := substr(p, i, 1);
    IF c = '*' THEN
      re := re || '.*';
    ELSIF c = '?' THEN
      re := re || '.';
    ELSIF c = '#' THEN
      re := re || '[0-9]';
    ELSIF c = '[' THEN
      k := strpos(substr(p, i + 1), ']');
      IF k = 0 THEN
        RETURN NULL;
      END IF;
      cls := substr(p, i + 1, k - 1);
      i := i + k;
      IF cls = '' THEN
        RETURN NULL;
      ELSIF cls = '!' THEN
        re := re || '.';
      ELSE
        IF left(cls, 1) = '!' THEN
          re := re || '[^';
          cls := substr(cls, 2);
        ELSE
          re := re || '[';
        END IF;
        k := 1;
        WHILE k <= length(cls) LOOP
          c := substr(cls, k, 1);
          re := re || CASE WHEN c ~ '[[:alnum:]]' THEN c ELSE '\' || c END;
          IF substr(cls, k + 1, 1) = '-' AND k + 2 <= length(cls) THEN
            c := substr(cls, k + 2, 1);
            re := re || '-' || CASE WHEN c ~ '[[:alnum:]]' THEN c ELSE '\' || c END;
            k := k + 3;
          ELSE
            k := k + 1;
          END IF;
        END LOOP;
        re := re || ']';
      END IF;
    ELSE
      re := re || CASE WHEN c ~ '[[:alnum:]]' THEN c ELSE '\' || c END;
    END IF;
    i := i + 1;
  END LOOP;
  RETURN re || '$';
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_like(v text, p text) RETURNS boolean
IMMUTABLE LANGUAGE sql AS $f$
  SELECT CASE WHEN v IS NULL OR p IS NULL THEN NULL
              ELSE coalesce(v ~* @S.orv_like_pattern(p), false) END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_concat(a text, b text) RETURNS citext
IMMUTABLE LANGUAGE sql AS $f$
  SELECT CASE WHEN a IS NULL AND b IS NULL THEN NULL
              ELSE CAST(coalesce(a, '') || coalesce(b, '') AS citext) END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_nz(v citext) RETURNS citext
IMMUTABLE LANGUAGE sql AS $f$ SELECT coalesce(v, '') $f$;
CREATE OR REPLACE FUNCTION @S.orv_nz(v double precision) RETURNS double precision
IMMUTABLE LANGUAGE sql AS $f$ SELECT coalesce(v, 0) $f$;

CREATE OR REPLACE FUNCTION @S.orv_whole(v double precision, fn text) RETURNS bigint
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF v IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in %', fn;
  END IF;
  IF abs(v) > 9.2e18 THEN
    RAISE EXCEPTION 'Overflow in %', fn;
  END IF;
  RETURN CAST(round(v) AS bigint);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_mod(a double precision, b double precision) RETURNS bigint
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  x bigint;
  y bigint;
BEGIN
  IF a IS NULL OR b IS NULL THEN
    RETURN NULL;
  END IF;
  x := @S.orv_whole(a, 'Mod');
  y := @S.orv_whole(b, 'Mod');
  IF y = 0 THEN
    RAISE EXCEPTION 'Division by zero';
  END IF;
  IF y = -1 THEN
    RETURN 0;
  END IF;
  RETURN x % y;
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_idiv(a double precision, b double precision) RETURNS bigint
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  x bigint;
  y bigint;
BEGIN
  IF a IS NULL OR b IS NULL THEN
    RETURN NULL;
  END IF;
  x := @S.orv_whole(a, '\');
  y := @S.orv_whole(b, '\');
  IF y = 0 THEN
    RAISE EXCEPTION 'Division by zero';
  END IF;
  RETURN x / y;
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_count(n double precision, fn text) RETURNS integer
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF n IS NULL OR n < 0 OR n > 2e9 THEN
    RAISE EXCEPTION 'Invalid procedure call in %', fn;
  END IF;
  RETURN CAST(round(n) AS integer);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_left(s text, n double precision) RETURNS citext
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  k integer := @S.orv_count(n, 'Left');
BEGIN
  RETURN CAST(left(s, k) AS citext);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_right(s text, n double precision) RETURNS citext
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  k integer := @S.orv_count(n, 'Right');
BEGIN
  RETURN CAST(right(s, k) AS citext);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_mid(s text, start double precision, len double precision)
RETURNS citext IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  a integer := @S.orv_count(start, 'Mid');
  k integer := @S.orv_count(len, 'Mid');
BEGIN
  IF a < 1 THEN
    RAISE EXCEPTION 'Invalid procedure call in Mid';
  END IF;
  RETURN CAST(substr(s, a, k) AS citext);
END
$f$;
CREATE OR REPLACE FUNCTION @S.orv_mid(s text, start double precision) RETURNS citext
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  a integer := @S.orv_count(start, 'Mid');
BEGIN
  IF a < 1 THEN
    RAISE EXCEPTION 'Invalid procedure call in Mid';
  END IF;
  RETURN CAST(substr(s, a) AS citext);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_instr(s text, t text) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT strpos(lower(s), lower(t)) $f$;

CREATE OR REPLACE FUNCTION @S.orv_instr(start double precision, s text, t text) RETURNS integer
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  a integer;
  k integer;
BEGIN
  IF start IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in InStr';
  END IF;
  a := @S.orv_count(start, 'InStr');
  IF a < 1 THEN
    RAISE EXCEPTION 'Invalid procedure call in InStr';
  END IF;
  IF s IS NULL OR t IS NULL THEN
    RETURN NULL;
  END IF;
  IF a - 1 > length(s) THEN
    RETURN 0;
  END IF;
  k := strpos(lower(substr(s, a)), lower(t));
  RETURN CASE WHEN k = 0 THEN 0 ELSE k + a - 1 END;
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_val(s text) RETURNS double precision
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  m text;
BEGIN
  IF s IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in Val';
  END IF;
  m := substring(regexp_replace(s, '[ \t\r\n]', '', 'g')
                 FROM '^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eEdD][+-]?[0-9]+)?');
  IF m IS NULL THEN
    RETURN 0;
  END IF;
  RETURN CAST(translate(m, 'dD', 'ee') AS double precision);
END
$f$;
CREATE OR REPLACE FUNCTION @S.orv_val(v double precision) RETURNS double precision
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF v IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in Val';
  END IF;
  RETURN v;
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_number(s text, fn text) RETURNS double precision
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF s IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in %', fn;
  END IF;
  IF s !~ '^ *[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)? *$' THEN
    RAISE EXCEPTION 'Type mismatch in %', fn;
  END IF;
  RETURN CAST(btrim(s) AS double precision);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_cstr(v text) RETURNS citext
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF v IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in CStr';
  END IF;
  RETURN CAST(v AS citext);
END
$f$;
CREATE OR REPLACE FUNCTION @S.orv_cstr(v double precision) RETURNS citext
IMMUTABLE LANGUAGE sql AS $f$ SELECT @S.orv_cstr(CAST(v AS text)) $f$;

CREATE OR REPLACE FUNCTION @S.orv_ranged(v double precision, fn text, lo double precision,
                                         hi double precision) RETURNS bigint
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF v IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in %', fn;
  END IF;
  IF round(v) < lo OR round(v) > hi THEN
    RAISE EXCEPTION 'Overflow in %', fn;
  END IF;
  RETURN CAST(round(v) AS bigint);
END
$f$;
CREATE OR REPLACE FUNCTION @S.orv_cint(v double precision) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT CAST(@S.orv_ranged(v, 'CInt', -32768, 32767) AS integer) $f$;
CREATE OR REPLACE FUNCTION @S.orv_cint(v text) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT @S.orv_cint(@S.orv_number(v, 'CInt')) $f$;
CREATE OR REPLACE FUNCTION @S.orv_clng(v double precision) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$
  SELECT CAST(@S.orv_ranged(v, 'CLng', -2147483648, 2147483647) AS integer)
$f$;
CREATE OR REPLACE FUNCTION @S.orv_clng(v text) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT @S.orv_clng(@S.orv_number(v, 'CLng')) $f$;
CREATE OR REPLACE FUNCTION @S.orv_cdbl(v double precision) RETURNS double precision
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF v IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in CDbl';
  END IF;
  RETURN v;
END
$f$;
CREATE OR REPLACE FUNCTION @S.orv_cdbl(v text) RETURNS double precision
IMMUTABLE LANGUAGE sql AS $f$ SELECT @S.orv_number(v, 'CDbl') $f$;

CREATE OR REPLACE FUNCTION @S.orv_cdate(v timestamp) RETURNS timestamp
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF v IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in CDate';
  END IF;
  RETURN v;
END
$f$;
-- A text as the dialect reads a date: month/day/year (a two-digit year below 30 in this century)
-- or year-month-day, with an optional time (12-hour with AM/PM too).
CREATE OR REPLACE FUNCTION @S.orv_date(v text, fn text) RETURNS timestamp
STABLE LANGUAGE plpgsql AS $f$
DECLARE
  m text[] := regexp_match(v, '^ *([0-9]{1,2})/([0-9]{1,2})/([0-9]{1,4}) *(.*)$');
  y integer;
BEGIN
  IF m IS NULL THEN
    RETURN CAST(v AS timestamp);
  END IF;
  y := CAST(m[3] AS integer);
  IF length(m[3]) <= 2 THEN
    y := y + CASE WHEN y < 30 THEN 2000 ELSE 1900 END;
  END IF;
  RETURN make_date(y, CAST(m[1] AS integer), CAST(m[2] AS integer))
         + CAST(coalesce(nullif(m[4], ''), '00:00') AS time);
EXCEPTION WHEN invalid_datetime_format OR datetime_field_overflow OR invalid_parameter_value THEN
  RAISE EXCEPTION 'Type mismatch in %: not a date', fn;
END
$f$;
-- A number as a date: days since 30 December 1899, the fraction the time of day.
CREATE OR REPLACE FUNCTION @S.orv_serial(v double precision) RETURNS timestamp
IMMUTABLE LANGUAGE sql AS $f$
  SELECT CAST('1899-12-30' AS timestamp) + make_interval(secs => round(v * 86400))
$f$;
CREATE OR REPLACE FUNCTION @S.orv_cdate(v double precision) RETURNS timestamp
IMMUTABLE LANGUAGE sql AS $f$ SELECT @S.orv_cdate(@S.orv_serial(v)) $f$;
CREATE OR REPLACE FUNCTION @S.orv_cdate(v text) RETURNS timestamp
STABLE LANGUAGE sql AS $f$ SELECT @S.orv_cdate(@S.orv_date(v, 'CDate')) $f$;

CREATE OR REPLACE FUNCTION @S.orv_round(x double precision, places double precision DEFAULT 0)
RETURNS double precision IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  p integer := @S.orv_count(places, 'Round');
  scaled numeric;
  f numeric;
BEGIN
  IF x IS NULL THEN
    RETURN NULL;
  END IF;
  IF p > 22 THEN
    RAISE EXCEPTION 'Invalid procedure call in Round';
  END IF;
  IF p = 0 THEN
    RETURN round(x);
  END IF;
  -- The scaled value read to 15 significant digits first (the server's cast to numeric does),
  -- so that 2.675 (stored a hair below) rounds as the decimal number it was written as; then
  -- half to even.
  scaled := CAST(x * power(10, p) AS numeric);
  f := floor(scaled);
  IF scaled - f > 0.5 OR (scaled - f = 0.5 AND mod(f, 2) <> 0) THEN
    f := f + 1;
  END IF;
  RETURN CAST(f AS double precision) / power(10, p);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_year(v timestamp) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT CAST(extract(year FROM v) AS integer) $f$;
CREATE OR REPLACE FUNCTION @S.orv_month(v timestamp) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT CAST(extract(month FROM v) AS integer) $f$;
CREATE OR REPLACE FUNCTION @S.orv_day(v timestamp) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT CAST(extract(day FROM v) AS integer) $f$;
CREATE OR REPLACE FUNCTION @S.orv_year(v double precision) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT @S.orv_year(@S.orv_serial(v)) $f$;
CREATE OR REPLACE FUNCTION @S.orv_month(v double precision) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT @S.orv_month(@S.orv_serial(v)) $f$;
CREATE OR REPLACE FUNCTION @S.orv_day(v double precision) RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT @S.orv_day(@S.orv_serial(v)) $f$;
CREATE OR REPLACE FUNCTION @S.orv_year(v text) RETURNS integer
STABLE LANGUAGE sql AS $f$ SELECT @S.orv_year(@S.orv_date(v, 'Year')) $f$;
CREATE OR REPLACE FUNCTION @S.orv_month(v text) RETURNS integer
STABLE LANGUAGE sql AS $f$ SELECT @S.orv_month(@S.orv_date(v, 'Month')) $f$;
CREATE OR REPLACE FUNCTION @S.orv_day(v text) RETURNS integer
STABLE LANGUAGE sql AS $f$ SELECT @S.orv_day(@S.orv_date(v, 'Day')) $f$;

CREATE OR REPLACE FUNCTION @S.orv_dateserial(y double precision, m double precision,
                                             d double precision) RETURNS timestamp
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  year bigint := round(y);
  r timestamp;
BEGIN
  IF y IS NULL OR m IS NULL OR d IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in DateSerial';
  END IF;
  IF year >= 0 AND year < 30 THEN
    year := year + 2000;
  ELSIF year >= 30 AND year < 100 THEN
    year := year + 1900;
  END IF;
  IF year < 100 OR year > 9999 OR abs(m) > 120000 OR abs(d) > 4000000 THEN
    RAISE EXCEPTION 'Invalid procedure call in DateSerial';
  END IF;
  r := make_timestamp(CAST(year AS integer), 1, 1, 0, 0, 0)
       + make_interval(months => CAST(round(m) AS integer) - 1)
       + make_interval(days => CAST(round(d) AS integer) - 1);
  IF extract(year FROM r) < 100 OR extract(year FROM r) > 9999 THEN
    RAISE EXCEPTION 'Invalid procedure call in DateSerial';
  END IF;
  RETURN r;
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_datevalue(v timestamp) RETURNS timestamp
IMMUTABLE LANGUAGE sql AS $f$ SELECT date_trunc('day', v) $f$;
CREATE OR REPLACE FUNCTION @S.orv_datevalue(v text) RETURNS timestamp
STABLE LANGUAGE sql AS $f$ SELECT date_trunc('day', @S.orv_date(v, 'DateValue')) $f$;

CREATE OR REPLACE FUNCTION @S.orv_dateadd(part text, n double precision, v timestamp)
RETURNS timestamp IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  k integer;
BEGIN
  IF part IS NULL OR n IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in DateAdd';
  END IF;
  IF v IS NULL THEN
    RETURN NULL;
  END IF;
  k := CAST(trunc(n) AS integer);
  CASE lower(part)
    WHEN 'yyyy' THEN RETURN v + make_interval(years => k);
    WHEN 'q' THEN RETURN v + make_interval(months => 3 * k);
    WHEN 'm' THEN RETURN v + make_interval(months => k);
    WHEN 'y', 'd', 'w' THEN RETURN v + make_interval(days => k);
    WHEN 'ww' THEN RETURN v + make_interval(weeks => k);
    WHEN 'h' THEN RETURN v + make_interval(hours => k);
    WHEN 'n' THEN RETURN v + make_interval(mins => k);
    WHEN 's' THEN RETURN v + make_interval(secs => k);
    ELSE RAISE EXCEPTION 'Invalid procedure call in DateAdd';
  END CASE;
END
$f$;
CREATE OR REPLACE FUNCTION @S.orv_dateadd(part text, n double precision, v text)
RETURNS timestamp STABLE LANGUAGE sql AS $f$
  SELECT @S.orv_dateadd(part, n, @S.orv_date(v, 'DateAdd'))
$f$;

CREATE OR REPLACE FUNCTION @S.orv_datediff(part text, a timestamp, b timestamp) RETURNS bigint
IMMUTABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF part IS NULL THEN
    RAISE EXCEPTION 'Invalid use of Null in DateDiff';
  END IF;
  IF a IS NULL OR b IS NULL THEN
    RETURN NULL;
  END IF;
  CASE lower(part)
    WHEN 'yyyy' THEN RETURN extract(year FROM b) - extract(year FROM a);
    WHEN 'q' THEN
      RETURN (extract(year FROM b) * 4 + extract(quarter FROM b))
           - (extract(year FROM a) * 4 + extract(quarter FROM a));
    WHEN 'm' THEN
      RETURN (extract(year FROM b) * 12 + extract(month FROM b))
           - (extract(year FROM a) * 12 + extract(month FROM a));
    WHEN 'y', 'd' THEN RETURN CAST(b AS date) - CAST(a AS date);
    WHEN 'w' THEN RETURN trunc((CAST(b AS date) - CAST(a AS date)) / 7.0);
    WHEN 'ww' THEN
      RETURN ((CAST(b AS date) - CAST(extract(dow FROM b) AS integer))
            - (CAST(a AS date) - CAST(extract(dow FROM a) AS integer))) / 7;
    WHEN 'h' THEN
      RETURN (extract(epoch FROM date_trunc('hour', b)) - extract(epoch FROM date_trunc('hour', a))) / 3600;
    WHEN 'n' THEN
      RETURN (extract(epoch FROM date_trunc('minute', b)) - extract(epoch FROM date_trunc('minute', a))) / 60;
    WHEN 's' THEN RETURN extract(epoch FROM b) - extract(epoch FROM a);
    ELSE RAISE EXCEPTION 'Invalid procedure call in DateDiff';
  END CASE;
END
$f$;
CREATE OR REPLACE FUNCTION @S.orv_datediff(part text, a text, b text) RETURNS bigint
STABLE LANGUAGE sql AS $f$
  SELECT @S.orv_datediff(part, @S.orv_date(a, 'DateDiff'), @S.orv_date(b, 'DateDiff'))
$f$;

CREATE OR REPLACE FUNCTION @S.orv_named_format(p text) RETURNS text
IMMUTABLE LANGUAGE sql AS $f$
  SELECT CASE lower(p)
    WHEN 'general number' THEN '0.###############' WHEN 'fixed' THEN '0.00'
    WHEN 'standard' THEN '#,##0.00' WHEN 'percent' THEN '0.00%'
    WHEN 'short date' THEN 'yyyy-mm-dd' WHEN 'medium date' THEN 'dd-mmm-yy'
    WHEN 'long date' THEN 'dddd, mmmm d, yyyy' WHEN 'short time' THEN 'hh:nn'
    WHEN 'medium time' THEN 'hh:nn AM/PM' WHEN 'long time' THEN 'hh:nn:ss'
    ELSE p END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_format(v timestamp, pattern text) RETURNS citext
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  p text := @S.orv_named_format(pattern);
  out text := '';
  i integer := 1;
  k integer;
  rest text;
  after_hour boolean := false;
  hour text := CASE WHEN strpos(lower(p), 'am/pm') > 0 THEN 'HH12' ELSE 'HH24' END;
BEGIN
  IF v IS NULL THEN
    RETURN NULL;
  END IF;
  WHILE i <= length(p) LOOP
    rest := lower(substr(p, i));
    IF left(rest, 1) = '"' THEN
      k := strpos(substr(p, i + 1), '"');
      IF k = 0 THEN
        k := length(p) - i + 1;
      END IF;
      out := out || substr(p, i + 1, k - 1);
      i := i + k + 1;
      CONTINUE;
    END IF;
    -- m and mm right after an hour are minutes.
    IF after_hour AND rest LIKE 'm%' THEN
      out := out || to_char(v, CASE WHEN rest LIKE 'mm%' THEN 'MI' ELSE 'FMMI' END);
      i := i + CASE WHEN rest LIKE 'mm%' THEN 2 ELSE 1 END;
      after_hour := false;
      CONTINUE;
    END IF;
    after_hour := rest LIKE 'h%' OR (after_hour AND rest !~ '^[[:alpha:]]');
    IF rest LIKE 'yyyy%' THEN out := out || to_char(v, 'YYYY'); i := i + 4;
    ELSIF rest LIKE 'yy%' THEN out := out || to_char(v, 'YY'); i := i + 2;
    ELSIF rest LIKE 'q%' THEN out := out || to_char(v, 'Q'); i := i + 1;
    ELSIF rest LIKE 'mmmm%' THEN out := out || to_char(v, 'FMMonth'); i := i + 4;
    ELSIF rest LIKE 'mmm%' THEN out := out || to_char(v, 'Mon'); i := i + 3;
    ELSIF rest LIKE 'mm%' THEN out := out || to_char(v, 'MM'); i := i + 2;
    ELSIF rest LIKE 'm%' THEN out := out || to_char(v, 'FMMM'); i := i + 1;
    ELSIF rest LIKE 'dddd%' THEN out := out || to_char(v, 'FMDay'); i := i + 4;
    ELSIF rest LIKE 'ddd%' THEN out := out || to_char(v, 'Dy'); i := i + 3;
    ELSIF rest LIKE 'dd%' THEN out := out || to_char(v, 'DD'); i := i + 2;
    ELSIF rest LIKE 'd%' THEN out := out || to_char(v, 'FMDD'); i := i + 1;
    ELSIF rest LIKE 'hh%' THEN out := out || to_char(v, hour); i := i + 2;
    ELSIF rest LIKE 'h%' THEN out := out || to_char(v, 'FM' || hour); i := i + 1;
    ELSIF rest LIKE 'nn%' THEN out := out || to_char(v, 'MI'); i := i + 2;
    ELSIF rest LIKE 'n%' THEN out := out || to_char(v, 'FMMI'); i := i + 1;
    ELSIF rest LIKE 'ss%' THEN out := out || to_char(v, 'SS'); i := i + 2;
    ELSIF rest LIKE 's%' THEN out := out || to_char(v, 'FMSS'); i := i + 1;
    ELSIF rest LIKE 'am/pm%' THEN
      out := out || CASE WHEN substr(p, i, 1) = 'A' THEN to_char(v, 'AM') ELSE to_char(v, 'am') END;
      i := i + 5;
    ELSIF left(rest, 1) ~ '[[:alpha:]#0%]' THEN
      RAISE EXCEPTION 'Format: the pattern ''%'' is not supported', pattern;
    ELSE
      out := out || substr(p, i, 1);
      i := i + 1;
    END IF;
  END LOOP;
  RETURN CAST(out AS citext);
END
$f$;

-- One section of a number pattern: literal text, #, 0 and , before an optional . with 0s then
-- #s, an optional %, literal text; rounded half away from zero.
CREATE OR REPLACE FUNCTION @S.orv_format_section(x numeric, p text, pattern text) RETURNS text
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  m text[] := regexp_match(p, '^([^#0,.%]*)([#,]*)(0*)(\.(0*)(#*))?(%?)([^#0,.%]*)$');
  zeros integer;
  whole text := '';
  fmt text;
BEGIN
  IF m IS NULL OR m[2] || m[3] || coalesce(m[4], '') = '' THEN
    RAISE EXCEPTION 'Format: the pattern ''%'' is not supported', pattern;
  END IF;
  IF m[7] = '%' THEN
    x := x * 100;
  END IF;
  zeros := length(m[3]);
  FOR k IN 1..18 LOOP
    IF k > 1 AND (k - 1) % 3 = 0 AND strpos(m[2], ',') > 0 THEN
      whole := ',' || whole;
    END IF;
    whole := CASE WHEN k <= zeros THEN '0' ELSE '9' END || whole;
  END LOOP;
  fmt := 'FM' || whole;
  IF m[4] IS NOT NULL THEN
    fmt := fmt || '.' || m[5] || repeat('9', length(m[6]));
  END IF;
  RETURN m[1] || btrim(to_char(x, fmt)) || m[7] || m[8];
END
$f$;

-- A number pattern of up to three sections separated by ;: positive (and all when alone),
-- negative (written without its sign), zero.
CREATE OR REPLACE FUNCTION @S.orv_format(v double precision, pattern text) RETURNS citext
IMMUTABLE LANGUAGE plpgsql AS $f$
DECLARE
  p text := @S.orv_named_format(pattern);
  sections text[] := string_to_array(@S.orv_named_format(pattern), ';');
  x numeric := CAST(v AS numeric);
BEGIN
  IF v IS NULL THEN
    RETURN NULL;
  END IF;
  IF x = 0 AND array_length(sections, 1) >= 3 THEN
    RETURN CAST(@S.orv_format_section(x, sections[3], pattern) AS citext);
  END IF;
  IF x < 0 AND array_length(sections, 1) >= 2 THEN
    RETURN CAST(@S.orv_format_section(-x, sections[2], pattern) AS citext);
  END IF;
  RETURN CAST(@S.orv_format_section(x, coalesce(sections[1], p), pattern) AS citext);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_format(v text, pattern text) RETURNS citext
STABLE LANGUAGE plpgsql AS $f$
BEGIN
  IF v IS NULL THEN
    RETURN NULL;
  END IF;
  IF v ~ '^ *[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)? *$' THEN
    RETURN @S.orv_format(CAST(btrim(v) AS double precision), pattern);
  END IF;
  RETURN @S.orv_format(@S.orv_date(v, 'Format'), pattern);
END
$f$;

CREATE OR REPLACE FUNCTION @S.orv_format(v text) RETURNS citext
IMMUTABLE LANGUAGE sql AS $f$ SELECT CAST(v AS citext) $f$;
CREATE OR REPLACE FUNCTION @S.orv_format(v double precision) RETURNS citext
IMMUTABLE LANGUAGE sql AS $f$ SELECT CAST(CAST(v AS text) AS citext) $f$;
CREATE OR REPLACE FUNCTION @S.orv_format(v timestamp) RETURNS citext
IMMUTABLE LANGUAGE sql AS $f$ SELECT CAST(to_char(v, 'YYYY-MM-DD HH24:MI:SS') AS citext) $f$;
CREATE OR REPLACE FUNCTION @S.orv_dialect_v1() RETURNS integer
IMMUTABLE LANGUAGE sql AS $f$ SELECT 1 $f$;
)sql";

std::string ForSchema(const std::string& schema) {
  const std::string quoted = QuoteIdent(schema);
  std::string out;
  out.reserve(kFunctionsSql.size() + 4096);
  for (size_t i = 0; i < kFunctionsSql.size(); ++i) {
    if (kFunctionsSql[i] == '@' && i + 1 < kFunctionsSql.size() && kFunctionsSql[i + 1] == 'S') {
      out += quoted;
      ++i;
    } else {
      out += kFunctionsSql[i];
    }
  }
  return out;
}

}  // namespace

void CreateDialectFunctions(PGconn* conn, const std::string& schema) {
  Exec(conn, ForSchema(schema));
}

void UpgradeDialectFunctions(PGconn* conn, const std::string& schema) {
  constexpr const char* kHas =
      "SELECT 1 FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
      "WHERE n.nspname = $1 AND p.proname = $2";
  const std::string version(kVersionFunction);
  if (PQntuples(ExecParams(conn, kHas, {schema, version}).get()) > 0) return;
  // Openers of the same old schema take turns; the second finds the functions made.
  Exec(conn, "BEGIN");
  try {
    ExecParams(conn, "SELECT pg_advisory_xact_lock(hashtext('orv: dialect ' || $1))", {schema});
    if (PQntuples(ExecParams(conn, kHas, {schema, version}).get()) == 0)
      CreateDialectFunctions(conn, schema);
    Exec(conn, "COMMIT");
  } catch (...) {
    if (PQstatus(conn) == CONNECTION_OK) PQclear(PQexec(conn, "ROLLBACK"));
    throw;
  }
}

bool IsDialectFunction(std::string_view name) {
  // The names, read once from the definitions themselves.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    constexpr std::string_view kMark = "FUNCTION @S.";
    for (size_t p = kFunctionsSql.find(kMark); p != std::string_view::npos;
         p = kFunctionsSql.find(kMark, p)) {
      p += kMark.size();
      out.emplace_back(kFunctionsSql.substr(p, kFunctionsSql.find('(', p) - p));
    }
    return out;
  }();
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

}  // namespace orv::db::pg
