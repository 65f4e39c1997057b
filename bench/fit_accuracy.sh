#!/usr/bin/env bash
# bench/fit_accuracy.sh [DIR] [SET]: how close bowmeter-cli comes to the true bend on the generated photos of
# a bent strip. Writes SET (full, the default, or hard) into DIR (default build/strip-photos, or
# build/strip-photos-hard for the hard set) unless DIR/truth.csv is there,
# measures every picture in four ways (as it is, --grey, -t auto, --method=fit), and prints for each way a
# table by category and over all: the share of pictures within 1 %, 2 % and 5 % of the true bend and the
# median relative error; for the fit also the share whose radius is within 1 %.
# A picture with no result counts as outside every bound. A straight strip (true bend 0) is within every
# bound, and its radius right, when the measured |bend| is below 1 mM, and outside them otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
set_name=${2:-full}
default_dir=$root/build/strip-photos
[[ $set_name != full ]] && default_dir=$default_dir-$set_name
dir=${1:-$default_dir}
cli=$root/build/bin/bowmeter-cli
maker=$root/build/bin/bowmeter-make-strip-photos

if [[ ! -f "$dir/truth.csv" ]]; then
    echo "fit_accuracy.sh: writing the $set_name set into $dir"
    "$maker" --set="$set_name" "$dir"
fi
mapfile -t pictures < <(awk -F, -v dir="$dir" 'NR > 1 { print dir "/" $1 }' "$dir/truth.csv")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

modes=(plain grey auto fit)
declare -A options=([plain]="" [grey]="--grey" [auto]="-t auto" [fit]="--method=fit")
for mode in "${modes[@]}"; do
    if [[ $mode == fit ]] && ! "$cli" --help | grep -q -- '--method'; then
        echo "fit_accuracy.sh: this bowmeter-cli has no --method=fit yet; the other ways are measured"
        continue
    fi
    start=$SECONDS
    # Exit status 1 only says that some picture could not be read; its row says which.
    # shellcheck disable=SC2086 # the options are words
    "$cli" --format=csv ${options[$mode]} "${pictures[@]}" >"$work/$mode.csv" || [[ $? -eq 1 ]]
    echo "$mode $((SECONDS - start))" >>"$work/seconds"
done

for mode in "${modes[@]}"; do
    [[ -f "$work/$mode.csv" ]] || continue
    seconds=$(awk -v m="$mode" '$1 == m { print $2 }' "$work/seconds")
    awk -v mode="$mode" -v options="${options[$mode]}" -v seconds="$seconds" '
        # Splits one CSV line into fields, with double-quoted fields holding commas or doubled quotes.
        function split_csv(line, fields,    n, i, c, field, quoted) {
            n = 0; field = ""; quoted = 0
            for (i = 1; i <= length(line); i++) {
                c = substr(line, i, 1)
                if (quoted) {
                    if (c == "\"" && substr(line, i + 1, 1) == "\"") { field = field c; i++ }
                    else if (c == "\"") quoted = 0
                    else field = field c
                } else if (c == "\"") quoted = 1
                else if (c == ",") { fields[++n] = field; field = "" }
                else field = field c
            }
            fields[++n] = field
            return n
        }
        function abs(x) { return x < 0 ? -x : x }
        # The median of errors[group, 1..count] (insertion sort: a few hundred values at most).
        function median(group, count,    i, j, v, sorted) {
            for (i = 1; i <= count; i++) {
                v = errors[group, i]
                for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
                sorted[j + 1] = v
            }
            if (count % 2) return sorted[(count + 1) / 2]
            return (sorted[count / 2] + sorted[count / 2 + 1]) / 2
        }
        # Rounded down, so that 100 % means every picture.
        function percent(part, whole) { return sprintf("%5d%%", int(100 * part / whole)) }
        function row(group,    n, text) {
            n = total[group]
            text = sprintf("%-12s %4d %s %s %s", group, n, percent(within1[group], n), percent(within2[group], n),
                           percent(within5[group], n))
            m = median(group, n)
            text = text (m >= 10 ? "   >999%" : sprintf(" %7.2f%%", 100 * m))
            if (mode == "fit") text = text " " percent(radius1[group], n)
            print text
        }
        function count(group, error, radiusRight) {
            total[group]++
            errors[group, total[group]] = error
            within1[group] += error <= 0.01
            within2[group] += error <= 0.02
            within5[group] += error <= 0.05
            radius1[group] += radiusRight
        }
        FNR == 1 { delete header; split_csv($0, header); for (i in header) column[FILENAME, header[i]] = i; next }
        FILENAME ~ /truth.csv$/ {
            split_csv($0, f)
            category[f[column[FILENAME, "file"]]] = f[column[FILENAME, "category"]]
            bend[f[column[FILENAME, "file"]]] = f[column[FILENAME, "bend"]]
            radius[f[column[FILENAME, "file"]]] = f[column[FILENAME, "radius"]]
            order[++files] = f[column[FILENAME, "file"]]
            next
        }
        {
            split_csv($0, f)
            name = f[column[FILENAME, "file"]]
            sub(/.*\//, "", name)
            measured[name] = f[column[FILENAME, "bend"]]
            measuredRadius[name] = f[column[FILENAME, "radius"]]
        }
        END {
            for (i = 1; i <= files; i++) {
                name = order[i]
                got = measured[name]
                if (got == "") { error = 1e9; right = 0 }
                else if (bend[name] == 0) { error = abs(got) < 1 ? 0 : 1e9; right = error == 0 }
                else {
                    error = abs(got - bend[name]) / bend[name]
                    r = measuredRadius[name]
                    right = r != "" && abs(r - radius[name]) <= 0.01 * radius[name]
                }
                count(category[name], error, right)
                count("all", error, right)
                if (!(category[name] in seen)) { seen[category[name]] = 1; categories[++groups] = category[name] }
            }
            printf "\n== %s (bowmeter-cli --format=csv %s), %d s\n", mode, options, seconds
            print "category        n    <=1%   <=2%   <=5%   median" (mode == "fit" ? "  R<=1%" : "")
            for (g = 1; g <= groups; g++) row(categories[g])
            row("all")
        }
    ' "$dir/truth.csv" "$work/$mode.csv"
done
