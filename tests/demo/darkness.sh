#!/usr/bin/env bash
# darkness.sh IMAGE LEFT TOP RIGHT BOTTOM: how dark the text inside that rectangle of IMAGE is
# drawn (right and bottom exclusive, in the image's pixels). The text is the ink: the pixels
# clearly darker than the rectangle's most common colour, its background. Prints
#   DARK INK WxH+X+Y
# DARK: the brightest pixel of the darkest tenth of the ink's bounding box, each pixel taken by
# its brightest channel (0 black .. 255 white), so DARK < 64 means that tenth is darker than
# RGB (64, 64, 64) in every channel; INK: how many ink pixels there are; then the box. With no
# ink at all DARK is 255 and the box is empty.
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: darkness.sh IMAGE LEFT TOP RIGHT BOTTOM" >&2; exit 2; }
image=$1 left=$2 top=$3 right=$4 bottom=$5
w=$((right - left)) h=$((bottom - top))
[ "$w" -gt 0 ] && [ "$h" -gt 0 ] || { echo "darkness.sh: empty rectangle" >&2; exit 2; }
convert "$image" -crop "${w}x${h}+${left}+${top}" +repage -depth 8 txt:- |
  LC_ALL=C awk -v ox="$left" -v oy="$top" '
    /^#/ { next }
    {
      split($1, xy, "[,:]")
      gsub(/[()]/, "", $2)
      split($2, c, ",")
      v = c[1]; if (c[2] > v) v = c[2]; if (c[3] > v) v = c[3]
      n++; px[n] = xy[1]; py[n] = xy[2]; pv[n] = v + 0; count[v + 0]++
    }
    END {
      background = 0
      for (v in count) if (count[v] > count[background]) background = v + 0
      x0 = y0 = 1e9; x1 = y1 = -1; ink = 0
      for (i = 1; i <= n; i++) {
        if (pv[i] > background - 48) continue
        ink++
        if (px[i] < x0) x0 = px[i]; if (px[i] > x1) x1 = px[i]
        if (py[i] < y0) y0 = py[i]; if (py[i] > y1) y1 = py[i]
      }
      if (ink == 0) { print 255, 0, "0x0+0+0"; exit }
      m = 0
      for (i = 1; i <= n; i++)
        if (px[i] >= x0 && px[i] <= x1 && py[i] >= y0 && py[i] <= y1) box[++m] = pv[i]
      # A counting sort: the values are 0..255.
      for (v = 0; v <= 255; v++) hist[v] = 0
      for (i = 1; i <= m; i++) hist[box[i]]++
      tenth = int((m + 9) / 10); seen = 0
      for (v = 0; v <= 255; v++) { seen += hist[v]; if (seen >= tenth) break }
      printf "%d %d %dx%d+%d+%d\n", v, ink, x1 - x0 + 1, y1 - y0 + 1, x0 + ox, y0 + oy
    }'
