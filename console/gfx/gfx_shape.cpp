// Circles, ovals and rounded rectangles: one integer ellipse stepper for outlines (four mirrored points
// a step) and fills (one span a finished row), plus the midpoint circles and the editor's variants.
#include <algorithm>

#include "console/gfx/gfx.h"
#include "console/gfx/gfx_pixel.h"
#include "console/gfx/gfx_state.h"

namespace {

// Radii beyond what script coordinates reach (about 2^16) are capped so the 64-bit decision terms
// cannot overflow; on-screen results are unaffected.
constexpr int64_t MAX_RADIUS = int64_t(1) << 18;

// Counts are summed in 64 bits: the editor forms count their spans unclipped, which for radii near
// the cap passes the int range.
int clamp_count(int64_t n) { return int(std::min<int64_t>(n, INT32_MAX)); }

// The ellipse stepper's state: x walks 0..a, y walks b..0; t is the decision term.
template <typename T>
struct ellipse_steps {
  // The constructor's initialisers run in declaration order, so a2 and b2 must stay declared
  // before the crit terms that read them. crit1 and crit3 bound the x steps in stay, and crit2
  // bounds the diagonal in next_row.
  T a2, b2, crit1, crit2, crit3;
  // dxt and dyt are the running increments of t. dxt grows by 2 * b2 per x step, and dyt starts at
  // -2 * a2 * b and grows by 2 * a2 per y step, so the walk forms no products except in the stay
  // and diagonal tests.
  T x = 0, y, t, dxt = 0, dyt;

  // For a = 2, b = 1: a2 = 4, b2 = 1, crit1 = -2, crit2 = -5, crit3 = -1, t = -4 and dyt = -8. The
  // walk visits (0,1), then x-steps to (1,1) because 0 - 4 <= -2. It finishes that row with a
  // diagonal, since -2 - 4 = -6 <= -5, reaching (2,0), and ends when y drops to -1.
  ellipse_steps(T a, T b)
      : a2(a * a),
        b2(b * b),
        crit1(-(a2 / 4 + a % 2 + b2)),
        crit2(-(b2 / 4 + b % 2 + a2)),
        crit3(-(b2 / 4 + b % 2)),
        y(b),
        t(-a2 * b),
        dyt(-2 * a2 * b) {}

  void x_step() {
    dxt += 2 * b2;
    x += 1;
    t += dxt;
  }
  void y_step() {
    dyt += 2 * a2;
    y -= 1;
    t += dyt;
  }
  // The row is not finished yet: step along x.
  bool stay() const { return x * b2 + t <= crit1 || a2 * y + t <= crit3; }
  // Finish the row: a diagonal when the term allows, then down one row.
  void next_row() {
    // This is tested with the finished row's y, before y_step. When it passes, x and y both move,
    // so the next row starts one column further out.
    if (t - a2 * y <= crit2) x_step();
    y_step();
  }
};

// The two sets of mirror tests agree for offsets 0 and 1 and differ only for negative offsets. For
// example, with oy = -1 at y = 1, current skips the upper mirror and early plots it.
enum class mirror { current, early };

// The outline; plot(x, y) draws one point. `early` keeps the earlier variant's mirror tests.
template <typename Plot>
int outline(int64_t cx, int64_t cy, int64_t a, int64_t b, int64_t ox, int64_t oy, mirror m, Plot plot) {
  // A negative radius returns 0 before the caps apply.
  if (a < 0 || b < 0) return 0;
  a = std::min(a, MAX_RADIUS);
  b = std::min(b, MAX_RADIUS);
  ellipse_steps<int64_t> e(a, b);
  int count = 0;
  while (e.y >= 0 && e.x <= a) {
    const int64_t x = e.x, y = e.y;
    // A mirror is skipped when it would land on the point already drawn. With oy = 0 the row y = 0
    // is plotted once, and with ox = 0 the column x = 0 is plotted once.
    const bool down = m == mirror::current ? oy + y >= 1 : (y != 0 || oy != 0);
    const bool left = m == mirror::current ? ox + x >= 1 : (x != 0 || ox != 0);
    int points = 1;
    // The primary point lies in the lower right quarter, pushed out by the offsets. For a box from
    // 0 to 5 (w = 5, cx = 2, a = 2, ox = 1), the right extreme is 2 + 1 + 2 = 5 and the left one
    // is 2 - 2 = 0.
    plot(cx + ox + x, cy + oy + y);
    if (down) plot(cx + ox + x, cy - y), points++;
    if (left) plot(cx - x, cy + oy + y), points++;
    if (down && left) plot(cx - x, cy - y), points++;
    // Each step adds one plus the points it plotted, so 2 to 5 per step.
    count += 1 + points;
    if (e.stay())
      e.x_step();
    else
      e.next_row();
  }
  return count;
}

// The filled form; span(x0, x1, y) draws one row and returns its count.
template <typename T, typename Span>
int fill(int64_t cx, int64_t cy, int64_t a, int64_t b, int64_t ox, int64_t oy, Span span) {
  if (a < 0 || b < 0) return 0;
  a = std::min(a, MAX_RADIUS);
  b = std::min(b, MAX_RADIUS);
  // T is int32_t only where callers keep the radii small: 255 in fill_ellipse_1_32bit, and 63 from
  // draw_filloval's boxes of 127.
  ellipse_steps<T> e{T(a), T(b)};
  int64_t count = 0;
  while (e.y >= 0 && e.x <= a) {
    // Every step, whether an x step or a finished row, adds 8 on top of the pixels the spans
    // report.
    count += 8;
    // Spans are drawn only when a row is finished, so each span takes that row's final, widest x.
    if (e.stay()) {
      e.x_step();
      continue;
    }
    const int64_t x = e.x, y = e.y;
    // This draws the upper row cy - y and, unless it is the same row, the lower row cy + oy + y.
    // Both run from cx - x to cx + ox + x, so an odd w gains its extra column on the right.
    count += span(cx - x, cx + ox + x, cy - y);
    if (oy + y >= 1) count += span(cx - x, cx + ox + x, cy + oy + y);
    e.next_row();
  }
  return clamp_count(count);
}

// The corners are put in order. w and h are right - left and bottom - top, one less than the pixel
// counts, and are held in 64 bits so differences of int32 corners cannot overflow.
struct box {
  int64_t left, right, top, bottom, w, h;
  box(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
      : left(std::min(x0, x1)), right(std::max(x0, x1)), top(std::min(y0, y1)), bottom(std::max(y0, y1)),
        w(right - left), h(bottom - top) {}
  // The shift rounds down, also for negative sums: a sum of -3 gives -2.
  int64_t cx() const { return (left + right) >> 1; }
  int64_t cy() const { return (top + bottom) >> 1; }
};

// The clip ends clip_x1 and clip_y1 are exclusive and the box ends are inclusive. The result is
// true when the two share no pixel.
bool outside_clip(const vell_bitmap* bm, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return bm->clip_x1 <= left || bm->clip_x0 > right || bm->clip_y1 <= top || bm->clip_y0 > bottom;
}

// The clip rectangle lies inside the inner box at 0.7 of the radii: an outline cannot show and a
// fill covers it all.
bool covers_clip(const vell_bitmap* bm, int64_t w, int64_t cx, int64_t cy, int64_t a, int64_t b) {
  // 0.7 is just under 1/sqrt(2), so the inner box's corner (0.7a, 0.7b) gives 0.49 + 0.49 < 1 and
  // lies inside the ellipse; a = 100 gives ia = 70. The w test also requires the shape to be wider
  // than the clip.
  const int64_t ia = 7 * a / 10, ib = 7 * b / 10;
  return w > int64_t(bm->clip_x1) - bm->clip_x0 && bm->clip_x0 > cx - ia && bm->clip_x1 <= cx + ia &&
         bm->clip_y0 > cy - ib && bm->clip_y1 <= cy + ib;
}

// The rows are limited to the clip's rows, and gfx_span clips each row's x. Bounds past the clip,
// such as fill_clip's exclusive ends, therefore draw nothing extra.
int fill_rows(vell_bitmap* bm, int64_t left, int64_t right, int64_t top, int64_t bottom, uint32_t c,
              const gfx_rule& r) {
  int count = 0;
  // The paint holds one packed row per pattern phase (gfx_span reads phase[y & 3]), so the pattern
  // is packed once rather than once per row.
  const gfx_span_paint paint(c, r);
  for (int64_t y = std::max<int64_t>(top, bm->clip_y0); y <= std::min<int64_t>(bottom, bm->clip_y1 - 1); y++)
    count += gfx_span(bm, left, right, y, paint);
  return count;
}

int fill_clip(vell_bitmap* bm, uint32_t c, const gfx_rule& r) {
  return fill_rows(bm, bm->clip_x0, bm->clip_x1, bm->clip_y0, bm->clip_y1, c, r);
}

int fill_64(vell_bitmap* bm, int64_t cx, int64_t cy, int64_t a, int64_t b, int64_t ox, int64_t oy, uint32_t c) {
  const gfx_rule r = gfx_current_rule();
  const gfx_span_paint paint(c, r);
  // An inverted fill paints the clip outside the ellipse. Each ellipse row gets its two outer
  // pieces, and then the rows the ellipse never reaches are filled.
  if (!gfx_inverted_fill())
    return fill<int64_t>(cx, cy, a, b, ox, oy,
                         [&](int64_t x0, int64_t x1, int64_t y) { return gfx_span(bm, x0, x1, y, paint); });
  int count = fill<int64_t>(cx, cy, a, b, ox, oy,
                            [&](int64_t x0, int64_t x1, int64_t y) { return gfx_span_inv(bm, x0, x1, y, paint); });
  // The rows above and below the ellipse, across the whole clip width.
  const int64_t x0 = std::max(bm->clip_x0, 0), x1 = std::min(bm->clip_x1 - 1, 127);
  // This runs from row -1, raised to clip_y0 by fill_rows, to the row above the top row cy - b.
  count += fill_rows(bm, x0, x1, -1, cy - b - 1, c, r);
  // This runs from the row below the lower row cy + oy + b down to 128, capped at clip_y1 - 1.
  count += fill_rows(bm, x0, x1, cy + b + 1 + oy, 128, c, r);
  return count;
}

}  // namespace

int draw_ellipse_1(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox, int32_t oy,
                   int32_t colour) {
  const gfx_rule r = gfx_current_rule();
  // Only the low byte is used. Its low nibble is the colour, and its high nibble is the colour the
  // pattern's set bits take (see gfx_pack_row).
  const uint32_t c = uint32_t(colour) & 0xff;
  return outline(cx, cy, a, b, ox, oy, mirror::current, [&](int64_t x, int64_t y) { gfx_plot(bitmap, x, y, c, r); });
}

int fill_ellipse_1_64bit(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                         int32_t oy, int32_t colour) {
  return fill_64(bitmap, cx, cy, a, b, ox, oy, uint32_t(colour) & 0xff);
}

int fill_ellipse_1_32bit(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                         int32_t oy, int32_t colour) {
  // The 32-bit terms hold for radii well past the shapes it serves (up to 63); from 256 on they
  // would come near the int32 limit (at 1000 they pass it), so larger radii take the 64-bit path.
  if (a > 255 || b > 255 || gfx_inverted_fill()) return fill_ellipse_1_64bit(bitmap, cx, cy, a, b, ox, oy, colour);
  const gfx_span_paint paint(uint32_t(colour) & 0xff, gfx_current_rule());
  return fill<int32_t>(cx, cy, a, b, ox, oy,
                       [&](int64_t x0, int64_t x1, int64_t y) { return gfx_span(bitmap, x0, x1, y, paint); });
}

int draw_oval(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
  const box bx(x0, y0, x1, y1);
  const uint32_t c = uint32_t(colour) & 0xff;
  // A box one pixel thin or less is drawn as a filled rectangle, since no ellipse remains to step.
  if (bx.w <= 1 || bx.h <= 1)
    return fill_rows(bitmap, bx.left, bx.right, bx.top, bx.bottom, c, gfx_current_rule());
  const int64_t cx = bx.cx(), cy = bx.cy(), a = bx.w >> 1, b = bx.h >> 1;
  // When the clip lies inside the oval, the outline cannot touch it, so nothing is drawn and 0 is
  // returned.
  if (covers_clip(bitmap, bx.w, cx, cy, a, b)) return 0;
  if (outside_clip(bitmap, bx.left, bx.top, bx.right, bx.bottom)) return 0;
  const gfx_rule r = gfx_current_rule();
  // The parities of w and h become the offsets, so an even pixel count gets a middle two pixels
  // wide.
  return outline(cx, cy, a, b, bx.w & 1, bx.h & 1, mirror::current,
                 [&](int64_t x, int64_t y) { gfx_plot(bitmap, x, y, c, r); });
}

int draw_filloval(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
  const box bx(x0, y0, x1, y1);
  const uint32_t c = uint32_t(colour) & 0xff;
  const gfx_rule r = gfx_current_rule();
  const bool inverted = gfx_inverted_fill();
  // For a thin box, the plain case fills the box. The inverted case fills the clip rows above and
  // below the box, plus the parts of the box's rows left and right of it.
  if (bx.w < 2 || bx.h < 2) {
    if (!inverted) return fill_rows(bitmap, bx.left, bx.right, bx.top, bx.bottom, c, r);
    int count = fill_rows(bitmap, bitmap->clip_x0, bitmap->clip_x1, bitmap->clip_y0, bx.top - 1, c, r);
    count += fill_rows(bitmap, bitmap->clip_x0, bitmap->clip_x1, bx.bottom + 1, bitmap->clip_y1, c, r);
    for (int64_t y = std::max<int64_t>(bx.top, bitmap->clip_y0);
         y <= std::min<int64_t>(bx.bottom, bitmap->clip_y1 - 1); y++)
      count += gfx_span_inv(bitmap, bx.left, bx.right, y, c, r);
    return count;
  }
  const int64_t cx = bx.cx(), cy = bx.cy(), a = bx.w >> 1, b = bx.h >> 1, ox = bx.w & 1, oy = bx.h & 1;
  // With the clip wholly inside the oval, an inverted fill has nothing outside to paint, and a
  // plain fill covers the whole clip.
  if (covers_clip(bitmap, bx.w, cx, cy, a, b)) return inverted ? 0 : fill_clip(bitmap, c, r);
  if (outside_clip(bitmap, bx.left, bx.top, bx.right, bx.bottom)) return inverted ? fill_clip(bitmap, c, r) : 0;
  // A box of 127 gives radii of at most 63, inside the int32_t terms. Inverted fills need
  // fill_64's outer rows.
  if (bx.w <= 127 && bx.h <= 127 && !inverted) {
    const gfx_span_paint paint(c, r);
    return fill<int32_t>(cx, cy, a, b, ox, oy,
                         [&](int64_t sx0, int64_t sx1, int64_t y) { return gfx_span(bitmap, sx0, sx1, y, paint); });
  }
  return fill_64(bitmap, cx, cy, a, b, ox, oy, c);
}

// ox and oy come from the caller rather than the box parity. The right quarter arcs move ox
// columns right and the lower ones move oy rows down, and only the arcs are plotted.
int draw_rrect(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy,
               int32_t colour) {
  const box bx(x0, y0, x1, y1);
  const uint32_t c = uint32_t(colour) & 0xff;
  const gfx_rule r = gfx_current_rule();
  if (bx.w <= 1 || bx.h <= 1) return fill_rows(bitmap, bx.left, bx.right, bx.top, bx.bottom, c, r);
  // The box, extended by ox and oy, is tested against the clip.
  if (bitmap->clip_x1 <= bx.left || bx.right + ox < bitmap->clip_x0 || bitmap->clip_y1 <= bx.top) return 0;
  if (bx.bottom + oy < bitmap->clip_y0) return 0;
  return outline(bx.cx(), bx.cy(), bx.w >> 1, bx.h >> 1, ox, oy, mirror::current,
                 [&](int64_t x, int64_t y) { gfx_plot(bitmap, x, y, c, r); });
}

int draw_rrectfill(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy,
                   int32_t colour) {
  // The corners are used as given, not ordered through box.
  const int64_t w = int64_t(x1) - x0, h = int64_t(y1) - y0;
  const int64_t cx = (int64_t(x0) + x1) >> 1, cy = (int64_t(y0) + y1) >> 1, a = w >> 1, b = h >> 1;
  const uint32_t c = uint32_t(colour) & 0xff;
  const bool inverted = gfx_inverted_fill();
  if (covers_clip(bitmap, w, cx, cy, a, b)) return inverted ? 0 : fill_clip(bitmap, c, gfx_current_rule());
  // An inverted shape off the clip still goes to fill_64, whose outer rows and inverse spans then
  // cover the clip.
  if (!inverted && outside_clip(bitmap, x0, y0, int64_t(x1) + ox, int64_t(y1) + oy)) return 0;
  return fill_64(bitmap, cx, cy, a, b, ox, oy, c);
}

// ---------------------------------------------------------------------------------------------
// Forms nothing in the player calls.

namespace {

// Midpoint circle: visit(x, y) once per step for the octant y <= x.
template <typename Visit>
void midpoint(int64_t r, Visit visit) {
  if (r < 0) return;
  r = std::min(r, MAX_RADIUS);
  // d is the midpoint decision term. For r = 3 the visits are (3,0,false), (3,1,true) and
  // (2,2,true), while d goes -2, 1, 2, 7. The loop stops at y = 3 > x = 1.
  int64_t x = r, y = 0, d = 1 - r;
  while (y <= x) {
    // shrink is true when x drops after this visit, so y is then the widest reach of row x.
    const bool shrink = d >= 0;
    visit(x, y, shrink);
    y += 1;
    if (d < 0) {
      // Both updates use the already incremented y.
      d += 2 * y + 1;
    } else {
      x -= 1;
      d += 2 * (y - x) + 1;
    }
  }
}

// e = 1 puts the right and lower points one pixel further out (centre between pixels).
int circle_points(vell_bitmap* bm, int64_t cx, int64_t cy, int64_t r, uint32_t c, int64_t e) {
  const gfx_rule rule = gfx_current_rule();
  int count = 0;
  midpoint(r, [&](int64_t x, int64_t y, bool) {
    // These are the eight octant mirrors, and with e = 1 each point right of or below the centre
    // moves out by one. With e = 0, points on the axes and the diagonal repeat, and each repeat is
    // plotted and counted.
    const int64_t pts[8][2] = {{cx + x + e, cy + y + e}, {cx - x, cy + y + e}, {cx + x + e, cy - y},
                               {cx - x, cy - y},         {cx + y + e, cy + x + e}, {cx - y, cy + x + e},
                               {cx + y + e, cy - x},     {cx - y, cy - x}};
    for (const auto& p : pts) gfx_plot(bm, p[0], p[1], c, rule);
    count += 8;
  });
  return count;
}

int circle_fill(vell_bitmap* bm, int64_t cx, int64_t cy, int64_t r, uint32_t c, int64_t e) {
  const gfx_rule rule = gfx_current_rule();
  int count = 0;
  midpoint(r, [&](int64_t x, int64_t y, bool shrink) {
    // Rows cy + y + e and cy - y take half-width x. For y = 0 and e = 0 they are one row, drawn
    // once.
    count += gfx_span(bm, cx - x, cx + x + e, cy + y + e, c, rule);
    if (y != 0 || e) count += gfx_span(bm, cx - x, cx + x + e, cy - y, c, rule);
    // Rows cy ± x get their span only when x is about to shrink, the moment y is their widest
    // reach. x == y is skipped because those rows were just drawn. For r = 3, (3,0) draws row cy,
    // (3,1) draws cy±1 and cy±3, and (2,2) draws cy±2.
    if (shrink && x != y) {
      count += gfx_span(bm, cx - y, cx + y + e, cy + x + e, c, rule);
      count += gfx_span(bm, cx - y, cx + y + e, cy - x, c, rule);
    }
  });
  return count;
}

void put(vell_bitmap* bm, int64_t x, int64_t y, int32_t colour) {
  // This bypasses the rule: it writes the full colour value, with the clip tested per pixel.
  if (gfx_in_clip(bm, x, y)) vell_putpixel(bm, int32_t(x), int32_t(y), uint32_t(colour));
}

void hline(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, int32_t colour) {
  if (y < bm->clip_y0 || y >= bm->clip_y1) return;
  // The ends are clamped so the int32_t casts cannot wrap a far-off end onto the bitmap.
  x0 = std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX);
  x1 = std::clamp<int64_t>(x1, INT32_MIN, INT32_MAX);
  vell_hline(bm, int32_t(x0), int32_t(x1), int32_t(y), uint32_t(colour));
}

}  // namespace

int draw_circle(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour) {
  return circle_points(bitmap, cx, cy, r, uint32_t(colour) & 0xff, 0);
}

int draw_circle_even(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour) {
  return circle_points(bitmap, cx, cy, r, uint32_t(colour) & 0xff, 1);
}

int draw_fillcircle(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour) {
  return circle_fill(bitmap, cx, cy, r, uint32_t(colour) & 0xff, 0);
}

int draw_fillcircle_even(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour) {
  return circle_fill(bitmap, cx, cy, r, uint32_t(colour) & 0xff, 1);
}

int draw_ellipse_1_026b(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                        int32_t oy, int32_t colour) {
  const gfx_rule r = gfx_current_rule();
  const uint32_t c = uint32_t(colour) & 0xff;
  return outline(cx, cy, a, b, ox, oy, mirror::early, [&](int64_t x, int64_t y) { gfx_plot(bitmap, x, y, c, r); });
}

int draw_ellipse_1_editor(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                          int32_t oy, int32_t colour) {
  // This plots through put, with the full colour and no rule, unlike draw_ellipse_1_026b.
  return outline(cx, cy, a, b, ox, oy, mirror::early, [&](int64_t x, int64_t y) { put(bitmap, x, y, colour); });
}

int draw_oval_editor(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
  const box bx(x0, y0, x1, y1);
  // Each clip row counts w + 1, whatever part of the row lies inside the clip.
  if (bx.w <= 1 || bx.h <= 1) {
    int64_t count = 0;
    for (int64_t y = std::max<int64_t>(bx.top, bitmap->clip_y0);
         y <= std::min<int64_t>(bx.bottom, bitmap->clip_y1 - 1); y++, count += bx.w + 1)
      hline(bitmap, bx.left, bx.right, y, colour);
    return clamp_count(count);
  }
  return draw_ellipse_1_editor(bitmap, int32_t(bx.cx()), int32_t(bx.cy()), int32_t(bx.w >> 1),
                               int32_t(bx.h >> 1), int32_t(bx.w & 1), int32_t(bx.h & 1), colour);
}

int fill_ellipse_1_editor(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                          int32_t oy, int32_t colour) {
  return fill<int64_t>(cx, cy, a, b, ox, oy, [&](int64_t x0, int64_t x1, int64_t y) {
    hline(bitmap, x0, x1, y, colour);
    // The unclipped length is reported.
    return x1 - x0 + 1;
  });
}

int draw_filloval_editor(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
  const box bx(x0, y0, x1, y1);
  if (bx.w < 2 || bx.h < 2) return draw_oval_editor(bitmap, x0, y0, x1, y1, colour);
  return fill_ellipse_1_editor(bitmap, int32_t(bx.cx()), int32_t(bx.cy()), int32_t(bx.w >> 1),
                               int32_t(bx.h >> 1), int32_t(bx.w & 1), int32_t(bx.h & 1), colour);
}

int draw_line_editor(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
  // The walk of draw_line without its clip bounds: every step is tested on its own. Steps that
  // cannot reach the bitmap are not walked, so a far-off line cannot hang.
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  // After the swap dy >= 0. n, the larger of |dx| and dy, is the step count, so k = 0..n visits n
  // + 1 points.
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0, n = std::max(dx < 0 ? -dx : dx, dy);
  const int64_t sx = n ? dx * 65536 / n : 0, sy = n ? dy * 65536 / n : 0;
  // Adding 0x8000 starts at the pixel's centre. For a line from 0,0 to 4,2: n = 4, sx = 65536, sy
  // = 32768, and k = 0..4 give (0,0), (1,1), (2,1), (3,2), (4,2).
  const int64_t X = int64_t(x0) * 65536 + 0x8000, Y = int64_t(y0) * 65536 + 0x8000;
  int64_t first = 0, last = n;
  // For s > 0, first is the ceiling of (lo - p) / s and last is the floor of (hi - p) / s; s < 0
  // mirrors this with -s. A zero step keeps the whole range or empties it by setting last below
  // first.
  auto narrow = [&](int64_t p, int64_t s, int64_t lo, int64_t hi) {  // keep p + k*s in [lo, hi]
    if (s == 0) {
      if (p < lo || p > hi) last = first - 1;
    } else if (s > 0) {
      first = std::max(first, lo - p <= 0 ? 0 : (lo - p + s - 1) / s);
      last = std::min(last, hi - p < 0 ? -1 : (hi - p) / s);
    } else {
      first = std::max(first, p - hi <= 0 ? 0 : (p - hi - s - 1) / -s);
      last = std::min(last, p - lo < 0 ? -1 : (p - lo) / -s);
    }
  };
  // The bounds are the clip in 16.16 form, so (X + k * sx) >> 16 falls in clip_x0 .. clip_x1 - 1.
  narrow(X, sx, int64_t(bitmap->clip_x0) * 65536, int64_t(bitmap->clip_x1) * 65536 - 1);
  narrow(Y, sy, int64_t(bitmap->clip_y0) * 65536, int64_t(bitmap->clip_y1) * 65536 - 1);
  int count = 0;
  // Only k inside the narrowed range is walked and counted, and put still tests each pixel.
  for (int64_t k = first; k <= last; k++, count++) put(bitmap, (X + k * sx) >> 16, (Y + k * sy) >> 16, colour);
  return count;
}

int draw_circle_editor(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour) {
  int count = 0;
  midpoint(r, [&](int64_t x, int64_t y, bool) {
    const int64_t pts[8][2] = {{cx + x, cy + y}, {cx - x, cy + y}, {cx + x, cy - y}, {cx - x, cy - y},
                               {cx + y, cy + x}, {cx - y, cy + x}, {cx + y, cy - x}, {cx - y, cy - x}};
    for (const auto& p : pts) put(bitmap, p[0], p[1], colour);
    count += 8;
  });
  return count;
}

int draw_fillcircle_editor(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour) {
  int64_t count = 0;
  // Spans are drawn with vell_line on clip rows only, but every span's unclipped length is
  // counted.
  auto span = [&](int64_t x0, int64_t x1, int64_t y) {
    if (y >= bitmap->clip_y0 && y < bitmap->clip_y1)
      vell_line(bitmap, int32_t(std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX)), int32_t(y),
                int32_t(std::clamp<int64_t>(x1, INT32_MIN, INT32_MAX)), int32_t(y), uint32_t(colour));
    count += x1 - x0 + 1;
  };
  midpoint(r, [&](int64_t x, int64_t y, bool shrink) {
    span(cx - x, cx + x, cy + y);
    // At y = 0 this row would be row cy again.
    if (y != 0) span(cx - x, cx + x, cy - y);
    if (shrink && x != y) {
      span(cx - y, cx + y, cy + x);
      span(cx - y, cx + y, cy - x);
    }
  });
  return clamp_count(count);
}
