#!/bin/sh
# After each mail exchange: learn from the new mail, rebuild the trees,
# refresh the reports. Our node is 2:5020/52; the tosser keeps Squish bases.
# Run it as the user that owns the bases' .isp/.trf files and the reports
# (never as root): see echomap-night.service/.timer and echomap.cron.
ME=5020/52
ECHO=/var/spool/fido/echo
REPORTS=/var/lib/echomap/reports
NODELIST=/etc/fido/NODELIST
LINKS_LST=/etc/fido/links.lst
LOG=/var/log/fido/echomap.log
AREAS="su.general r50.sysop"

# Cron and systemd mail only warnings and errors, not the banners and the
# progress notes. The locale decides the charset of the reports; without one
# they are code page 866. Set ECHOMAP_CHARSET=utf-8 (or koi8-r) to choose.
ECHOMAP_QUIET=1
export ECHOMAP_QUIET

# report FILE PROGRAM ARGS...: the report goes to FILE.new and replaces FILE
# only when the program succeeded, so that a failure (whose message the
# report programs print on standard output) never overwrites yesterday's good
# report. The message of a failure is shown, for the mail of the batch.
report() {
  file=$1
  shift
  if "$@" >"$file.new"; then
    mv -f "$file.new" "$file"
  else
    echo "$*: failed, $file kept" >&2
    cat "$file.new" >&2
    rm -f "$file.new"
    return 1
  fi
}

status=0
for area in $AREAS; do
  # 1. Only the messages that arrived since the last run.
  em_collect "$ECHO/$area" root:$ME log:$LOG || status=1

  # 2. On the day the new nodelist arrives: forget the nodes that left it
  #    (the newest NODELIST.NNN of the directory is taken), before em_grow
  #    builds the tree.
  if [ "$(date +%u)" = 5 ]; then
    em_prune "$ECHO/$area" $NODELIST nolist || status=1
  fi

  # 3. The distribution tree and the merged SEEN-BY list.
  if ! em_grow "$ECHO/$area" >/dev/null; then
    echo "em_grow $ECHO/$area failed: reports of $area kept" >&2
    status=1
    continue
  fi

  # 4. The reports, each one read from what em_grow has just written.
  report "$REPORTS/$area.tree"    em_draw   "$ECHO/$area"            || status=1
  report "$REPORTS/$area.subs"    em_subs   "$ECHO/$area" nosusp     || status=1
  report "$REPORTS/$area.traffic" em_volume "$ECHO/$area" sort:m     || status=1
  report "$REPORTS/$area.route"   em_via    "$ECHO/$area" link:$LINKS_LST || status=1
done

# Now and then: drop oversized entries from the traffic files.
# for area in $AREAS; do em_trfpack "$ECHO/$area"; done
exit $status
