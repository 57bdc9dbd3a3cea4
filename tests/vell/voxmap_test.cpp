// Voxel maps: single voxels and the clip box, filled boxes, 3D lines and box edges, and the
// layer draws between maps.
#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "test_support.h"
#include "vell/gfx/bitmap.h"
#include "vell/media/voxmap.h"

namespace {

using voxel = std::tuple<int32_t, int32_t, int32_t>;

// Reads every cell through vell_getvoxel and keeps the coordinates of nonzero ones; reads ignore
// the clip box, so the set shows everything a draw wrote, clipped or not.
std::set<voxel> set_voxels(const vell_voxmap* m) {
  std::set<voxel> out;
  for (int32_t z = 0; z < m->size_z; z++)
    for (int32_t y = 0; y < m->size_y; y++)
      for (int32_t x = 0; x < m->size_x; x++)
        if (vell_getvoxel(m, x, y, z)) out.insert({x, y, z});
  return out;
}

// Owns one map for the enclosing scope so that a failed ASSERT, which returns early, still
// destroys it; these tests never copy it.
struct voxmap_ptr {
  vell_voxmap* m;
  voxmap_ptr(int32_t x, int32_t y, int32_t z) : m(vell_create_voxmap(x, y, z)) {}
  ~voxmap_ptr() { vell_destroy_voxmap(m); }
};

TEST(Voxmap, ClipBoxEdgeCases) {
  voxmap_ptr v(4, 4, 6);
  vell_voxmap* m = v.m;
  // Filling everything with 7 lets the table tell an in-range read (7) from an out-of-range one
  // (0).
  vell_boxfill(m, 0, 0, 0, 3, 3, 5, 7);
  struct row {
    int32_t x, y, z, want;
  };
  // Outside the map reads 0 even after a fill with another value.
  for (const row& r : std::vector<row>{{-1, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 6, 0}, {0, 0, -1, 0},
                                       {3, 3, 5, 7}, {0, 0, 0, 7}})
    EXPECT_EQ(vell_getvoxel(m, r.x, r.y, r.z), r.want) << r.x << "," << r.y << "," << r.z;
  EXPECT_EQ(vell_getvoxel(nullptr, 0, 0, 0), 0);

  vell_clear_voxmap(m);
  // The upper bounds are exclusive: -5 clamps to 0 and 100 clamps to the map size 4, while z keeps
  // 2..4, so only layers 2 and 3 are writable.
  vell_set_voxmap_clip(m, -5, -5, 2, 100, 100, 4);
  EXPECT_EQ(std::make_tuple(m->x0, m->x1, m->y0, m->y1, m->z0, m->z1), std::make_tuple(0, 4, 0, 4, 2, 4));
  // z = 1 lies below z0 and z = 4 equals the exclusive z1, so both writes are dropped; only z = 2
  // lands.
  vell_putvoxel(m, 1, 1, 1, 9);
  vell_putvoxel(m, 1, 1, 4, 9);
  vell_putvoxel(m, 1, 1, 2, 9);
  EXPECT_EQ(vell_getvoxel(m, 1, 1, 1), 0);
  EXPECT_EQ(vell_getvoxel(m, 1, 1, 4), 0);
  EXPECT_EQ(vell_getvoxel(m, 1, 1, 2), 9) << "inside the clip box";
  // The fill asks for the whole map, but the z clip limits it to layers 2 and 3.
  vell_boxfill(m, 0, 0, 0, 3, 3, 5, 5);
  for (int32_t z = 0; z < 6; z++)
    EXPECT_EQ(vell_getvoxel(m, 2, 2, z), z == 2 || z == 3 ? 5 : 0) << "only layers 2 and 3 fill: z " << z;
  // Layers outside the z range get an empty clip rectangle: bitmap drawing into them does nothing.
  EXPECT_EQ(m->layers[0]->clip_x1, 0);
  EXPECT_EQ(m->layers[2]->clip_x1, 4);
  // Layer 0 has an empty clip rectangle, so this fill on its bitmap writes nothing.
  vell_rectfill(m->layers[0], 0, 0, 3, 3, 1);
  EXPECT_EQ(vell_getvoxel(m, 0, 0, 0), 0);
  // Reading ignores the clip box.
  m->voxels[0] = 3;
  EXPECT_EQ(vell_getvoxel(m, 0, 0, 0), 3);

  // After the reset the top layer z = 5 is writable again and layer 0 gets its full width back.
  vell_reset_voxmap_clip(m);
  vell_putvoxel(m, 3, 3, 5, 4);
  EXPECT_EQ(vell_getvoxel(m, 3, 3, 5), 4);
  EXPECT_EQ(m->layers[0]->clip_x1, 4);
}

TEST(Voxmap, BoxfillTakesCornersInAnyOrderAndStaysInTheClip) {
  voxmap_ptr v(5, 5, 5);
  // Clip x 1..4 and y 0..3 inclusive; the corners (3,2,4) and (0,0,3) give x 0..3, cut to 1..3, so
  // 3 * 3 * 2 = 18 voxels.
  vell_set_voxmap_clip(v.m, 1, 0, 0, 5, 4, 5);
  vell_boxfill(v.m, 3, 2, 4, 0, 0, 3, 1);
  std::set<voxel> want;
  for (int32_t z = 3; z <= 4; z++)
    for (int32_t y = 0; y <= 2; y++)
      for (int32_t x = 1; x <= 3; x++) want.insert({x, y, z});
  EXPECT_EQ(set_voxels(v.m), want);
  // Corners at the ends of the int32 range fill exactly the clip box.
  vell_clear_voxmap(v.m);
  // The clip is 4 columns by 4 rows by 5 layers, so 80 voxels; the extreme corners must clamp
  // without overflowing.
  vell_boxfill(v.m, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, 2);
  EXPECT_EQ(set_voxels(v.m).size(), size_t(4 * 4 * 5));
  vell_boxfill(nullptr, 0, 0, 0, 1, 1, 1, 1);
}

TEST(Voxmap, LinesByHand) {
  struct row {
    const char* name;
    int32_t x0, y0, z0, x1, y1, z1;
    std::set<voxel> want;
  };
  // Shallow slope (0,0)->(4,2): y moves 0.5 per step, giving 0, 0.5, 1.0, 1.5, which truncate to
  // 0, 0, 1, 1.
  const std::vector<row> rows = {
      {"the end is not plotted", 0, 0, 0, 3, 0, 0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {"start and end coincide", 2, 3, 1, 2, 3, 1, {{2, 3, 1}}},
      {"backwards", 3, 1, 1, 0, 1, 1, {{3, 1, 1}, {2, 1, 1}, {1, 1, 1}}},
      {"diagonal", 0, 0, 0, 2, 2, 2, {{0, 0, 0}, {1, 1, 1}}},
      {"a shallow slope truncates", 0, 0, 0, 4, 2, 0, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}},
      {"from outside, only the part inside", -2, 1, 0, 2, 1, 0, {{0, 1, 0}, {1, 1, 0}}},
      {"wholly outside", -5, -5, -5, -1, -1, -1, {}},
  };
  for (const row& r : rows) {
    // A fresh map per row keeps earlier rows' voxels out of the compared set.
    voxmap_ptr v(6, 6, 6);
    vell_line3d(v.m, r.x0, r.y0, r.z0, r.x1, r.y1, r.z1, 1);
    EXPECT_EQ(set_voxels(v.m), r.want) << r.name;
  }
}

// The clipped walk against the plain rule: every one of the n steps taken and tested.
TEST(Voxmap, ClippedLineEqualsTheStepWalk) {
  uint32_t seed = 12345;
  // A linear congruential step; dropping the low 8 bits before the modulo gives a less regular
  // spread over lo..hi.
  auto next = [&](int32_t lo, int32_t hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + int32_t((seed >> 8) % uint32_t(hi - lo + 1));
  };
  for (int round = 0; round < 400; round++) {
    voxmap_ptr got(7, 6, 5), want(7, 6, 5);
    // Clip starts lie in -2..4 and ends in 2..9, so the box can stick out of the 7x6x5 map on any
    // side or cross itself.
    const int32_t c[6] = {next(-2, 4), next(-2, 4), next(-2, 3), next(2, 9), next(2, 8), next(2, 7)};
    vell_set_voxmap_clip(got.m, c[0], c[1], c[2], c[3], c[4], c[5]);
    vell_set_voxmap_clip(want.m, c[0], c[1], c[2], c[3], c[4], c[5]);
    const int32_t x0 = next(-12, 18), y0 = next(-12, 18), z0 = next(-12, 18);
    const int32_t x1 = next(-12, 18), y1 = next(-12, 18), z1 = next(-12, 18);
    vell_line3d(got.m, x0, y0, z0, x1, y1, z1, 1);
    // n is the longest axis span, at least 1, so a zero-length line still plots its start; for
    // 0->3 on x, n = 3 and the step is 65536, plotting 0, 1, 2 but not the end.
    const int64_t dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    const int64_t n = std::max<int64_t>({std::abs(dx), std::abs(dy), std::abs(dz), 1});
    int64_t px = int64_t(x0) * 65536, py = int64_t(y0) * 65536, pz = int64_t(z0) * 65536;
    for (int64_t k = 0; k < n; k++) {
      // >> on negative values is arithmetic since C++20.
      vell_putvoxel(want.m, int32_t(px >> 16), int32_t(py >> 16), int32_t(pz >> 16), 1);
      px += dx * 65536 / n;
      py += dy * 65536 / n;
      pz += dz * 65536 / n;
    }
    ASSERT_EQ(set_voxels(got.m), set_voxels(want.m))
        << x0 << "," << y0 << "," << z0 << " -> " << x1 << "," << y1 << "," << z1;
  }
}

TEST(Voxmap, LinesAcrossTheWholeInt32RangeWalkOnlyTheMap) {
  voxmap_ptr v(8, 3, 3);
  // The endpoint difference does not fit in int32, yet only the 8 voxels of row y = 1, z = 1
  // inside the map are set.
  vell_line3d(v.m, INT32_MIN, 1, 1, INT32_MAX, 1, 1, 1);
  std::set<voxel> want;
  for (int32_t x = 0; x < 8; x++) want.insert({x, 1, 1});
  EXPECT_EQ(set_voxels(v.m), want);
  vell_clear_voxmap(v.m);
  vell_line3d(v.m, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN, 1);
  // Only a bound: the map's main diagonal holds 3 voxels.
  EXPECT_LE(set_voxels(v.m).size(), size_t(3));
  vell_line3d(nullptr, 0, 0, 0, 1, 1, 1, 1);
}

TEST(Voxmap, BoxDrawsTheTwelveEdges) {
  voxmap_ptr v(5, 5, 5);
  vell_box(v.m, 0, 0, 0, 3, 3, 3, 1);
  std::set<voxel> want;
  for (int32_t z = 0; z <= 3; z++)
    for (int32_t y = 0; y <= 3; y++)
      for (int32_t x = 0; x <= 3; x++) {
        // A voxel lies on an edge when at least two coordinates sit at 0 or 3: 8 corners plus 2
        // inner voxels on each of 12 edges, 32 in all.
        const int ends = (x == 0 || x == 3) + (y == 0 || y == 3) + (z == 0 || z == 3);
        if (ends >= 2) want.insert({x, y, z});
      }
  EXPECT_EQ(set_voxels(v.m), want);
  vell_box(nullptr, 0, 0, 0, 1, 1, 1, 1);
}

TEST(Voxmap, DrawSkipsZeroVoxelsAndBlitCopiesThem) {
  voxmap_ptr src(2, 2, 2), dst(4, 4, 4);
  vell_putvoxel(src.m, 0, 0, 0, 5);
  vell_putvoxel(src.m, 1, 1, 1, 6);
  vell_boxfill(dst.m, 0, 0, 0, 3, 3, 3, 9);
  // With offset (1,2,1), source (0,0,0) lands at (1,2,1) and (1,1,1) at (2,3,2); the zero source
  // cells leave the 9s in place.
  vell_draw_voxmap(src.m, dst.m, 1, 2, 1);
  EXPECT_EQ(vell_getvoxel(dst.m, 1, 2, 1), 5);
  EXPECT_EQ(vell_getvoxel(dst.m, 2, 3, 2), 6);
  EXPECT_EQ(vell_getvoxel(dst.m, 2, 2, 1), 9) << "voxel 0 is transparent";
  EXPECT_EQ(vell_getvoxel(dst.m, 1, 3, 2), 9);

  vell_blit_voxmap(src.m, dst.m, 1, 2, 1);
  EXPECT_EQ(vell_getvoxel(dst.m, 2, 2, 1), 0) << "the blit copies voxel 0";
  EXPECT_EQ(vell_getvoxel(dst.m, 1, 3, 2), 0);
  EXPECT_EQ(vell_getvoxel(dst.m, 2, 3, 2), 6);
}

TEST(Voxmap, DrawIsCutByTheTargetsClip) {
  voxmap_ptr src(3, 3, 3), dst(4, 4, 4);
  vell_boxfill(src.m, 0, 0, 0, 2, 2, 2, 1);
  for (int32_t z = 0; z < 3; z++) vell_putvoxel(src.m, 2, 2, z, 2);
  vell_set_voxmap_clip(dst.m, 1, 0, 0, 4, 3, 2);
  // At x = -1 the left source column falls outside; the clip's x0 = 1 cuts a second one; layer 2
  // of the source would land on target layer 3, outside the z clip.
  vell_draw_voxmap(src.m, dst.m, -1, 1, 1);
  std::set<voxel> want;
  for (int32_t y = 1; y <= 2; y++) want.insert({1, y, 1});
  EXPECT_EQ(set_voxels(dst.m), want);
  EXPECT_EQ(vell_getvoxel(dst.m, 1, 2, 1), 1);
  // Wholly outside the z clip range: nothing.
  vell_clear_voxmap(dst.m);
  // Each offset puts every source layer outside the target's z range; the int32 extremes must not
  // wrap back inside.
  vell_draw_voxmap(src.m, dst.m, 0, 0, 5);
  vell_draw_voxmap(src.m, dst.m, 0, 0, INT32_MIN);
  vell_blit_voxmap(src.m, dst.m, 0, 0, INT32_MAX);
  vell_draw_voxmap(src.m, dst.m, INT32_MAX, INT32_MIN, 0);
  EXPECT_TRUE(set_voxels(dst.m).empty());
  vell_draw_voxmap(nullptr, dst.m, 0, 0, 0);
  vell_blit_voxmap(src.m, nullptr, 0, 0, 0);
}

TEST(Voxmap, MatrixDrawOnlySteps) {
  voxmap_ptr v(2, 2, 5);
  // A step of 0x10000 / 3 = 21845 needs 16 steps to pass 5 * 0x10000.
  struct row {
    int32_t slices, steps;
  };
  // Counted steps are positions k * step below 5 * 0x10000: one slice steps by 0x10000 and takes
  // 5; zero, negative and over-range counts take none.
  for (const row& r : std::vector<row>{{1, 5}, {2, 10}, {3, 16}, {0, 0}, {-4, 0}, {0x10001, 0}, {INT32_MIN, 0}})
    EXPECT_EQ(vell_draw_voxmap_matrix(v.m, nullptr, nullptr, 0, 0, r.slices), r.steps) << r.slices;
  EXPECT_TRUE(set_voxels(v.m).empty());
  // A null map draws nothing and reports 0 steps.
  EXPECT_EQ(vell_draw_voxmap_matrix(nullptr, nullptr, nullptr, 0, 0, 1), 0);
}

}  // namespace
