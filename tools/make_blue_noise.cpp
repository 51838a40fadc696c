// Writes the threshold table of the blue-noise ordered dithering,
// src/engine/blue_noise_table.inc: 64 x 64 ranks by Ulichney's
// void-and-cluster method, in integers from a fixed seed, so that every
// system writes the same bytes (a test compares them with the committed
// file).
//
//   make_blue_noise OUTPUT.inc
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 64;
constexpr int kCells = kSide * kSide;
// The energy filter: a Gaussian of sigma 1.5 pixels on the torus, the width
// at which Ulichney's patterns come out free of low frequencies.
constexpr double kSigma = 1.5;
// The initial pattern's share of ones: a tenth, sparse enough for its
// points to settle apart.
constexpr int kInitialOnes = kCells / 10;
constexpr std::uint64_t kSeed = 0x7467616865780001;
// The filter's weights in 32-bit fixed point: the energies add up in 64.
constexpr int kWeightShift = 32;

// SplitMix64: a small generator whose sequence is fixed by its seed.
std::uint64_t next_random(std::uint64_t* state) {
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

struct Field {
    std::vector<std::uint8_t> one = std::vector<std::uint8_t>(kCells, 0);
    std::vector<std::uint64_t> energy = std::vector<std::uint64_t>(kCells, 0);
    int ones = 0;
};

// weight[dy][dx] = exp(-(dx^2 + dy^2) / (2 sigma^2)) in fixed point, with
// dx and dy the distances round the torus. exp(-d/(2 sigma^2)) is q^d: q
// taken once from exp, the powers by integer products, so that no
// system's exp can move a weight.
std::vector<std::uint64_t> make_weights() {
    const std::uint64_t q = static_cast<std::uint64_t>(std::llround(std::exp(-1 / (2 * kSigma * kSigma)) * 4294967296.0));
    const int max_distance = 2 * (kSide / 2) * (kSide / 2);
    std::vector<std::uint64_t> power(max_distance + 1);
    power[0] = std::uint64_t{1} << kWeightShift;
    for (int d = 1; d <= max_distance; ++d) power[d] = (power[d - 1] * q + (std::uint64_t{1} << (kWeightShift - 1))) >> kWeightShift;
    std::vector<std::uint64_t> weight(kCells);
    for (int dy = 0; dy < kSide; ++dy) {
        for (int dx = 0; dx < kSide; ++dx) {
            const int ty = dy < kSide - dy ? dy : kSide - dy;
            const int tx = dx < kSide - dx ? dx : kSide - dx;
            weight[dy * kSide + dx] = power[tx * tx + ty * ty];
        }
    }
    return weight;
}

void set_cell(Field* field, const std::vector<std::uint64_t>& weight, int cell, bool one) {
    field->one[cell] = one ? 1 : 0;
    field->ones += one ? 1 : -1;
    const int cx = cell % kSide;
    const int cy = cell / kSide;
    for (int y = 0; y < kSide; ++y) {
        const std::uint64_t* row = &weight[((y - cy + kSide) % kSide) * kSide];
        for (int x = 0; x < kSide; ++x) {
            const std::uint64_t w = row[(x - cx + kSide) % kSide];
            if (one) {
                field->energy[y * kSide + x] += w;
            } else {
                field->energy[y * kSide + x] -= w;
            }
        }
    }
}

// The one with the most energy (the tightest cluster), or the zero with the
// least (the largest void); of equals, the first.
int tightest_cluster(const Field& field) {
    int best = -1;
    for (int i = 0; i < kCells; ++i) {
        if (field.one[i] && (best < 0 || field.energy[i] > field.energy[best])) best = i;
    }
    return best;
}

int largest_void(const Field& field) {
    int best = -1;
    for (int i = 0; i < kCells; ++i) {
        if (!field.one[i] && (best < 0 || field.energy[i] < field.energy[best])) best = i;
    }
    return best;
}

// The initial binary pattern: random ones, then the tightest cluster moved
// to the largest void until the two are the same place.
Field initial_pattern(const std::vector<std::uint64_t>& weight) {
    Field field;
    std::uint64_t state = kSeed;
    while (field.ones < kInitialOnes) {
        const int cell = static_cast<int>(next_random(&state) % kCells);
        if (!field.one[cell]) set_cell(&field, weight, cell, true);
    }
    for (;;) {
        const int cluster = tightest_cluster(field);
        set_cell(&field, weight, cluster, false);
        const int hole = largest_void(field);
        set_cell(&field, weight, hole, true);
        if (hole == cluster) return field;
    }
}

// Phase 1 ranks the initial pattern's ones from its last down, each time
// taking away the tightest cluster; phase 2 ranks upwards from there to half
// the cells, each time filling the largest void; phase 3 would then rank
// the tightest clusters of zeros, but a zero's energy among zeros is the
// filter's whole sum less its energy among ones, so that cluster is the
// largest void and phase 2's step goes on to the last cell.
std::vector<int> void_and_cluster_ranks() {
    const std::vector<std::uint64_t> weight = make_weights();
    const Field prototype = initial_pattern(weight);
    std::vector<int> rank(kCells, -1);
    Field field = prototype;
    for (int r = field.ones - 1; r >= 0; --r) {
        const int cluster = tightest_cluster(field);
        set_cell(&field, weight, cluster, false);
        rank[cluster] = r;
    }
    field = prototype;
    for (int r = field.ones; r < kCells; ++r) {
        const int hole = largest_void(field);
        set_cell(&field, weight, hole, true);
        rank[hole] = r;
    }
    return rank;
}

constexpr int kRanksPerLine = 16;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_blue_noise OUTPUT.inc\n");
        return 2;
    }
    const std::vector<int> rank = void_and_cluster_ranks();
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::printf("make_blue_noise: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(file,
                 "// The blue-noise threshold table: 64 x 64 void-and-cluster ranks, row by\n"
                 "// row. Made by tools/make_blue_noise.cpp: do not edit; to make it again,\n"
                 "//   cmake --preset test && cmake --build --preset test --target make_blue_noise\n"
                 "//   build/test/tools/make_blue_noise src/engine/blue_noise_table.inc\n");
    for (int i = 0; i < kCells; ++i) std::fprintf(file, "%d,%s", rank[i], (i + 1) % kRanksPerLine == 0 ? "\n" : " ");
    const bool written = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !written) {
        std::printf("make_blue_noise: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
