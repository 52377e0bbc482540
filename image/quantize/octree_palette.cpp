// The octree of Gervautz and Purgathofer over histogram cells, reduced as it is built so that
// it never holds more than a budget's leaves and the nodes on the way to them.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "image/quantize/classic_palettes.h"
#include "image/quantize/color_vector.h"

namespace colorquant {

namespace {

constexpr uint32_t kDepth = 8;  // one level per bit of a channel
constexpr int32_t kNone = -1;

struct Node {
    // Indices into nodes_, which stay good when that vector grows, or kNone.
    std::array<int32_t, 8> child;
    uint64_t count = 0;  // of every pixel that reached it
    uint64_t sum[3] = {0, 0, 0};  // a leaf's only
    uint64_t made = 0;  // when it was made, which settles ties
    uint32_t level = 0;
    bool leaf = false;
};

// add walks a color down from the root, one bit of each channel per level, making the nodes it
// lacks, then calls reduce until the leaf limit holds again. Released nodes wait in free_ for make
// to use them anew.
class Octree {
public:
    explicit Octree(size_t leafLimit) : leafLimit_(leafLimit) { root_ = make(0); }

    void add(Pixel color, const ColorCell& cell) {
        int32_t at = root_;
        for (;;) {
            Node& node = nodes_[static_cast<size_t>(at)];
            // Counting at every node on the way gives an inner node its full count before reduce
            // turns it into a leaf, so only the sums have to be gathered then.
            node.count += cell.count;
            if (node.leaf) {
                for (size_t c = 0; c < 3; ++c) node.sum[c] += cell.sum[c];
                break;
            }
            // The root looks at bit 7: color (200, 100, 50) has 1, 0, 0 there and goes to slot 4.
            // One level down, bit 6 gives 1, 1, 0 and slot 6.
            const uint32_t bit = kDepth - 1 - node.level;
            const uint32_t red = color.red, green = color.green, blue = color.blue;
            const size_t slot = (red >> bit & 1u) << 2 | (green >> bit & 1u) << 1 | (blue >> bit & 1u);
            if (node.child[slot] == kNone) {
                const int32_t child = make(node.level + 1);
                nodes_[static_cast<size_t>(at)].child[slot] = child;  // make may have moved the nodes
            }
            at = nodes_[static_cast<size_t>(at)].child[slot];
        }
        while (leaves_ > leafLimit_) reduce();
    }

    std::vector<Pixel> leafColors() const {
        std::vector<Pixel> colors;
        for (const Node& node : nodes_) {
            // Released slots stay in nodes_ with leaf false, so they are passed over.
            if (node.leaf && node.count != 0) colors.push_back(meanColor(node.sum, node.count));
        }
        return colors;
    }

private:
    int32_t make(uint32_t level) {
        int32_t at;
        if (!free_.empty()) {
            at = free_.back();
            free_.pop_back();
        } else {
            at = static_cast<int32_t>(nodes_.size());
            nodes_.emplace_back();
        }
        Node& node = nodes_[static_cast<size_t>(at)];
        // A reused slot still holds its former sums and level.
        node = Node{};
        node.child.fill(kNone);
        node.level = level;
        node.made = made_++;
        node.leaf = level == kDepth;
        if (node.leaf) {
            ++leaves_;
        } else {
            inner_[level].push_back(at);
        }
        return at;
    }

    // For leaves only: it takes nothing out of inner_, and the caller must adjust leaves_.
    void release(int32_t at) {
        nodes_[static_cast<size_t>(at)].count = 0;
        nodes_[static_cast<size_t>(at)].leaf = false;
        free_.push_back(at);
    }

    bool fewer(int32_t a, int32_t b) const {
        const Node& x = nodes_[static_cast<size_t>(a)];
        const Node& y = nodes_[static_cast<size_t>(b)];
        return x.count != y.count ? x.count < y.count : x.made < y.made;
    }

    // The nodes on the deepest level that has inner ones have leaves alone for children.
    void reduce() {
        uint32_t level = kDepth - 1;
        while (level > 0 && inner_[level].empty()) --level;
        // All the root's children are leaves now. Folding the root like another node would leave a
        // single color, so two of its leaves are joined instead.
        if (level == 0) {
            joinRootLeaves();
            return;
        }
        std::vector<int32_t>& candidates = inner_[level];
        const auto chosen = std::min_element(candidates.begin(), candidates.end(),
                                             [&](int32_t a, int32_t b) { return fewer(a, b); });
        // Copied first, as erase invalidates chosen.
        const int32_t at = *chosen;
        candidates.erase(chosen);
        Node& node = nodes_[static_cast<size_t>(at)];
        size_t children = 0;
        for (int32_t& child : node.child) {
            if (child == kNone) continue;
            for (size_t c = 0; c < 3; ++c) node.sum[c] += nodes_[static_cast<size_t>(child)].sum[c];
            release(child);
            child = kNone;
            ++children;
        }
        node.leaf = true;
        // Eight children becoming one leaf lower the number by 7, a single child by 0, which is
        // why add repeats reduce in a loop.
        leaves_ -= children - 1;
    }

    // The root's leaf of fewest pixels joins the one nearest to it.
    void joinRootLeaves() {
        Node& root = nodes_[static_cast<size_t>(root_)];
        // 8 means none found yet. There are more leaves than the limit here, so the root has at
        // least two children and both searches end with a slot.
        size_t smallest = 8;
        for (size_t s = 0; s < 8; ++s) {
            if (root.child[s] != kNone && (smallest == 8 || fewer(root.child[s], root.child[smallest]))) smallest = s;
        }
        const Node& from = nodes_[static_cast<size_t>(root.child[smallest])];
        const Pixel color = meanColor(from.sum, from.count);
        size_t nearest = 8;
        int32_t nearestDistance = 0;
        for (size_t s = 0; s < 8; ++s) {
            if (s == smallest || root.child[s] == kNone) continue;
            const Node& other = nodes_[static_cast<size_t>(root.child[s])];
            const int32_t d = squaredDistance(color, meanColor(other.sum, other.count));
            if (nearest == 8 || d < nearestDistance ||
                (d == nearestDistance && other.made < nodes_[static_cast<size_t>(root.child[nearest])].made)) {
                nearest = s;
                nearestDistance = d;
            }
        }
        Node& into = nodes_[static_cast<size_t>(root.child[nearest])];
        into.count += from.count;
        for (size_t c = 0; c < 3; ++c) into.sum[c] += from.sum[c];
        release(root.child[smallest]);
        // A later color of this octant finds the slot empty and grows a new branch, rather than
        // following the joined pixels.
        root.child[smallest] = kNone;
        --leaves_;
    }

    size_t leafLimit_;
    std::vector<Node> nodes_;
    std::vector<int32_t> free_;
    std::array<std::vector<int32_t>, kDepth> inner_;  // the inner nodes of each level
    size_t leaves_ = 0;
    uint64_t made_ = 0;
    int32_t root_ = kNone;
};

}  // namespace

// The order of cells can change the palette, since reduce chooses among the nodes built so far.
// The result may hold fewer than colorCount colors, and is empty when no cell has pixels.
std::vector<Pixel> octreePalette(const std::vector<ColorCell>& cells, int colorCount) {
    if (colorCount < kMinClassicColors || colorCount > kMaxClassicColors) {
        throw std::invalid_argument("octreePalette: 2 to 256 colors");
    }
    Octree tree(static_cast<size_t>(colorCount));
    for (const ColorCell& cell : cells) {
        // Skipping empty cells keeps each leaf's count above zero, so no mean is taken of no
        // pixels.
        if (cell.count != 0) tree.add(meanColor(cell.sum, cell.count), cell);
    }
    std::vector<Pixel> palette = tree.leafColors();
    std::sort(palette.begin(), palette.end(), inColorOrder);
    // unique drops only neighbouring repeats, so it depends on the sort before it.
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    return palette;
}

}  // namespace colorquant
