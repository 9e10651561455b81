#!/usr/bin/env bash
# The README's alert rules, run by promtool against series as the textfile collector would give them:
# each alert fires in its own case and stays quiet on a healthy host.
#   alert_rules_test.sh README
set -euo pipefail
readme="$1"
if ! command -v promtool >/dev/null; then
    echo "promtool is not installed: the alert rules are not checked"
    exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The yaml block that holds the group named vigilog.
awk '/^```yaml$/ { inside = 1; block = ""; next }
     inside && /^```$/ { if (block ~ /name: vigilog/) { printf "%s", block; found = 1; exit } inside = 0; next }
     inside { block = block $0 "\n" }
     END { exit !found }' "$readme" >"$work/rules.yml" || { echo "FAIL: no vigilog rule group in $readme"; exit 1; }

entry='entry="1",server="ORCH",type="Orch"'
other='entry="2",server="REPL",type="Repl"'
prom='file="/var/lib/prometheus/node-exporter/vigilog.prom"'
cat >"$work/test.yml" <<YAML
rule_files: [rules.yml]
evaluation_interval: 1m
tests:
  # A healthy host: scanned every five minutes, nothing found; the file renewed each time.
  - interval: 1m
    input_series:
      - {series: 'vigilog_up{$entry}', values: '1x40'}
      - {series: 'vigilog_stale{$entry}', values: '0x40'}
      - {series: 'vigilog_errors{$entry}', values: '0x40'}
      - {series: 'vigilog_unread_bytes{$entry}', values: '0x40'}
      - {series: 'vigilog_unfollowed_rotations{$entry}', values: '0x40'}
      - {series: 'vigilog_last_scan_timestamp_seconds{$entry}', values: '0+60x40'}
      - {series: 'node_textfile_mtime_seconds{$prom}', values: '0+60x40'}
    alert_rule_test:
      - {eval_time: 35m, alertname: VigilogLinesUnread, exp_alerts: []}
      - {eval_time: 35m, alertname: VigilogServerStalled, exp_alerts: []}
      - {eval_time: 35m, alertname: VigilogErrors, exp_alerts: []}
      - {eval_time: 35m, alertname: VigilogNotScanning, exp_alerts: []}
      - {eval_time: 35m, alertname: VigilogMetricsMissing, exp_alerts: []}
  # A stalled server with errors, whose entry is then no longer up.
  - interval: 1m
    input_series:
      - {series: 'vigilog_up{$entry}', values: '1x10 0x30'}
      - {series: 'vigilog_stale{$entry}', values: '1x40'}
      - {series: 'vigilog_errors{$entry}', values: '2x40'}
      - {series: 'vigilog_last_scan_timestamp_seconds{$entry}', values: '0+60x40'}
      - {series: 'node_textfile_mtime_seconds{$prom}', values: '0+60x40'}
    alert_rule_test:
      - eval_time: 35m
        alertname: VigilogServerStalled
        exp_alerts:
          - exp_labels: {entry: "1", server: ORCH, type: Orch, severity: critical}
            exp_annotations: {summary: "ORCH (entry 1) has stopped writing its log"}
      - eval_time: 35m
        alertname: VigilogErrors
        exp_alerts:
          - exp_labels: {entry: "1", server: ORCH, type: Orch, severity: warning}
            exp_annotations: {summary: "Error texts in the log of ORCH (entry 1): 2"}
      - eval_time: 35m
        alertname: VigilogNotScanning
        exp_alerts:
          - exp_labels: {entry: "1", server: ORCH, type: Orch, severity: warning}
            exp_annotations: {summary: "Vigilog cannot scan entry 1 (ORCH)"}
  # One run that met a damaged generation, one that could not follow a rotation: each is seen for the
  # hour after it, though the runs after it count 0 again.
  - interval: 1m
    input_series:
      - {series: 'vigilog_up{$entry}', values: '1x100'}
      - {series: 'vigilog_unread_bytes{$entry}', values: '0x10 7350 0x89'}
      - {series: 'vigilog_unfollowed_rotations{$entry}', values: '0x100'}
      - {series: 'vigilog_up{$other}', values: '1x100'}
      - {series: 'vigilog_unread_bytes{$other}', values: '0x100'}
      - {series: 'vigilog_unfollowed_rotations{$other}', values: '0x20 1 0x79'}
    alert_rule_test:
      - {eval_time: 5m, alertname: VigilogLinesUnread, exp_alerts: []}
      - eval_time: 35m
        alertname: VigilogLinesUnread
        exp_alerts:
          - exp_labels: {entry: "1", server: ORCH, type: Orch, severity: warning}
            exp_annotations:
              summary: "Vigilog left lines of ORCH (entry 1) unread: the run's standard error (its journal) says which"
          - exp_labels: {entry: "2", server: REPL, type: Repl, severity: warning}
            exp_annotations:
              summary: "Vigilog left lines of REPL (entry 2) unread: the run's standard error (its journal) says which"
      - eval_time: 75m
        alertname: VigilogLinesUnread
        exp_alerts:
          - exp_labels: {entry: "2", server: REPL, type: Repl, severity: warning}
            exp_annotations:
              summary: "Vigilog left lines of REPL (entry 2) unread: the run's standard error (its journal) says which"
      - {eval_time: 95m, alertname: VigilogLinesUnread, exp_alerts: []}
  # No metrics file at all: the timer never ran, or the file could not be written.
  - interval: 1m
    input_series:
      - {series: 'node_load1', values: '0x40'}
    alert_rule_test:
      - eval_time: 35m
        alertname: VigilogMetricsMissing
        exp_alerts:
          - exp_labels: {severity: warning}
            exp_annotations: &missing
              summary: "No Vigilog metrics, or none renewed for 15 minutes: the timer or its metrics file has stopped"
  # A file the collector still reads but nobody renews: its samples look current, its time does not.
  - interval: 1m
    input_series:
      - {series: 'vigilog_up{$entry}', values: '1x40'}
      - {series: 'node_textfile_mtime_seconds{$prom}', values: '0x40'}
    alert_rule_test:
      - {eval_time: 20m, alertname: VigilogMetricsMissing, exp_alerts: []}
      - eval_time: 35m
        alertname: VigilogMetricsMissing
        exp_alerts:
          - exp_labels: {severity: warning, file: "/var/lib/prometheus/node-exporter/vigilog.prom"}
            exp_annotations: *missing
YAML
cd "$work"
promtool test rules test.yml
