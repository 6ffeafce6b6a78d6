#!/usr/bin/env bash
# The most memory the command line takes for a 100 MB CSV of the goods table (and its table
# text file): peak resident size as GNU time reports it, for the checks a write makes before
# connecting (read, decode, CSV to table file, records counted). Two shapes: many short
# records (far more than the table holds: refused by the interval check after the whole file
# was read) and the table's 14000 records of about 7 KB each (taken, then refused at the
# connection to a closed port). The goal: at most about twice the file, under 400 MB.
#   bench/csv_memory.sh BUILD_DIR [MEGABYTES]
set -euo pipefail

build=${1:?usage: csv_memory.sh BUILD_DIR [MEGABYTES]}
megabytes=${2:-100}
cli="$build/src/cli/kaltrix-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$megabytes" <<'PY'
import sys
work, mb = sys.argv[1], int(sys.argv[2])
size = mb * 1000 * 1000
header = "Код,Название,Цена,Наличное количество,Отдел,Группа товаров,Налог,Признак товара," \
         "Контроль наличного количества,Штрих-код\r\n"
with open(f"{work}/short.csv", "w", encoding="utf-8", newline="") as f:
    f.write(header)
    written, k = 0, 0
    while written < size:
        k += 1
        line = f'{k},"Хліб білий, {k}",12.50,100,1,1,1,0,0,48200000{k}\r\n'
        f.write(line)
        written += len(line.encode("utf-8"))
long_cell = "Ц" * (size // 14000 // 2 - 40)
with open(f"{work}/long.csv", "w", encoding="utf-8", newline="") as f:
    f.write(header)
    for k in range(1, 14001):
        f.write(f"{k},{long_cell},12.50,100,1,1,1,0,0,{k}\r\n")
PY

status=0
for shape in short long; do
    file="$work/$shape.csv"
    bytes=$(stat -c %s "$file")
    # A closed loopback port: nothing is written anywhere.
    /usr/bin/time -f '%M' -o "$work/peak" "$cli" --server 127.0.0.1 --port 1 --dev BENCH \
        write 0 --in "$file" >/dev/null 2>"$work/err" || true
    peak_kb=$(tail -n 1 "$work/peak")
    printf 'csv %-5s %6d MB file: peak %5d MB (%.2f x the file)\n' "$shape" \
        $((bytes / 1000000)) $((peak_kb / 1000)) "$(echo "$peak_kb * 1000 / $bytes" | bc -l)"
    [ "$peak_kb" -le 400000 ] || status=1
done
exit $status
