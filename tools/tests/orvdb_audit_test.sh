#!/bin/sh
# orvdb audit as a front door: a new year database lists its first records and verifies (exit 0);
# the same file with a row changed behind the trail fails verification (exit 1) and says where;
# bad arguments are a usage error (exit 2). Needs python3's sqlite3 to play the other tool.
set -u
orvdb=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$orvdb" create "$dir" T 2008 2009 >/dev/null || fail "create"
file=$dir/T/T_2008_2009.mdb
"$orvdb" audit "$file" --table ORV_DATABASE --key year1 | grep -q 'insert ORV_DATABASE row 2 (key year1)' ||
  fail "listing"
"$orvdb" audit "$file" --format csv | head -1 | grep -q '^seq,at,os_user,program' || fail "csv"
"$orvdb" audit --verify "$file" | grep -q '^verified$' || fail "clean file does not verify"
"$orvdb" check "$file" >/dev/null || fail "check"

python3 -c "
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('DROP TRIGGER orv_audit_ORV_DATABASE_update')
db.execute(\"UPDATE ORV_DATABASE SET value='2010' WHERE key='year1'\")
db.commit()
" "$file" || fail "tampering"
out=$("$orvdb" audit --verify "$file")
[ $? -eq 1 ] || fail "tampered file verifies"
echo "$out" | grep -q 'value is "2010" in the file but "2008" by the trail' || fail "no divergence: $out"

"$orvdb" audit "$file" --table >/dev/null 2>&1
[ $? -eq 2 ] || fail "usage"
"$orvdb" audit --verify "$dir/missing.mdb" >/dev/null 2>&1
[ $? -eq 1 ] || fail "missing file"
echo ok
