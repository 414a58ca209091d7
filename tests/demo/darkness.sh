#!/usr/bin/env bash
# darkness.sh IMAGE LEFT TOP RIGHT BOTTOM: how the text inside that rectangle of IMAGE is drawn
# (right and bottom exclusive, in the image's pixels). The text is the ink: the pixels whose
# colour is clearly apart from the rectangle's most common colour, its background (by more than
# 48 in some channel; dark text on a light ground, or light text on a coloured title bar).
# Prints
#   DARK INK WxH+X+Y SOLID
# DARK: the brightest pixel of the darkest tenth of the ink's bounding box, each pixel taken by
# its brightest channel (0 black .. 255 white), so DARK < 64 means that tenth is darker than
# RGB (64, 64, 64) in every channel; INK: how many ink pixels there are; then the box; SOLID:
# the per cent of the ink that lies in some solid square of 5 by 5 ink pixels. No stroke of
# text at the sizes of a user interface is five pixels thick, even in bold; strokes that have
# run together into a blob make such squares. With no ink at all DARK is 255, the box is empty
# and SOLID is 0.
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: darkness.sh IMAGE LEFT TOP RIGHT BOTTOM" >&2; exit 2; }
image=$1 left=$2 top=$3 right=$4 bottom=$5
w=$((right - left)) h=$((bottom - top))
[ "$w" -gt 0 ] && [ "$h" -gt 0 ] || { echo "darkness.sh: empty rectangle" >&2; exit 2; }
convert "$image" -crop "${w}x${h}+${left}+${top}" +repage -depth 8 txt:- |
  LC_ALL=C awk -v ox="$left" -v oy="$top" '
    function apart(i,   d, e) {  # the largest channel difference from the background
      d = r[i] - bg[1]; if (d < 0) d = -d
      e = g[i] - bg[2]; if (e < 0) e = -e; if (e > d) d = e
      e = b[i] - bg[3]; if (e < 0) e = -e; if (e > d) d = e
      return d
    }
    /^#/ { next }
    {
      split($1, xy, "[,:]")
      gsub(/[()]/, "", $2)
      split($2, c, ",")
      n++; px[n] = xy[1]; py[n] = xy[2]; r[n] = c[1] + 0; g[n] = c[2] + 0; b[n] = c[3] + 0
      v = r[n]; if (g[n] > v) v = g[n]; if (b[n] > v) v = b[n]
      pv[n] = v
      count[r[n] "," g[n] "," b[n]]++
    }
    END {
      common = ""
      for (k in count) if (common == "" || count[k] > count[common]) common = k
      split(common, bg, ",")
      x0 = y0 = 1e9; x1 = y1 = -1; ink = 0
      for (i = 1; i <= n; i++) {
        if (apart(i) <= 48) continue
        ink++; isink[px[i] "," py[i]] = 1
        if (px[i] < x0) x0 = px[i]; if (px[i] > x1) x1 = px[i]
        if (py[i] < y0) y0 = py[i]; if (py[i] > y1) y1 = py[i]
      }
      if (ink == 0) { print 255, 0, "0x0+0+0", 0; exit }
      solid = 0
      for (p in isink) {  # p as the top left corner of a solid square
        split(p, q, ",")
        all = 1
        for (dx = 0; dx < 5 && all; dx++)
          for (dy = 0; dy < 5; dy++)
            if (!(((q[1] + dx) "," (q[2] + dy)) in isink)) { all = 0; break }
        if (!all) continue
        for (dx = 0; dx < 5; dx++)
          for (dy = 0; dy < 5; dy++) {
            k = (q[1] + dx) "," (q[2] + dy)
            if (!(k in insquare)) { insquare[k] = 1; solid++ }
          }
      }
      m = 0
      for (i = 1; i <= n; i++)
        if (px[i] >= x0 && px[i] <= x1 && py[i] >= y0 && py[i] <= y1) box[++m] = pv[i]
      # A counting sort: the values are 0..255.
      for (v = 0; v <= 255; v++) hist[v] = 0
      for (i = 1; i <= m; i++) hist[box[i]]++
      tenth = int((m + 9) / 10); seen = 0
      for (v = 0; v <= 255; v++) { seen += hist[v]; if (seen >= tenth) break }
      printf "%d %d %dx%d+%d+%d %.1f\n", v, ink, x1 - x0 + 1, y1 - y0 + 1, x0 + ox, y0 + oy,
        100 * solid / ink
    }'
