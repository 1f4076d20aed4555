#include "markdown/nesting.hpp"

// The extension node types are the library's own headers'.
extern "C" {
#include <strikethrough.h>
}

#include <vector>

namespace sablet::markdown {
namespace {

// The levels of HTML a container adds: a list is written with an element for itself and one for
// each item. Zero for a node that is not counted.
int levels_of(cmark_node* node) {
    cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_LIST) return 2;
    if (type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG ||
        type == CMARK_NODE_LINK || type == CMARK_NODE_STRIKETHROUGH) {
        return 1;
    }
    return 0;
}

// Moves the children of `node` in front of it, in order.
bool move_children_before(cmark_node* node, cmark_node* anchor) {
    while (cmark_node* child = cmark_node_first_child(node)) {
        if (!cmark_node_insert_before(anchor, child)) return false;
    }
    return true;
}

// Puts the content of `node` in its place, for a list the content of its items, and frees it.
// False when some content cannot stand in its parent: that content and `node` stay, after what moved.
bool unwrap(cmark_node* node) {
    if (cmark_node_get_type(node) == CMARK_NODE_LIST) {
        for (cmark_node* item; (item = cmark_node_first_child(node)) != nullptr;) {
            if (!move_children_before(item, node)) return false;
            cmark_node_free(item);
        }
    } else if (!move_children_before(node, node)) {
        return false;
    }
    cmark_node_free(node);
    return true;
}

}  // namespace

void flatten_deep_nesting(cmark_node* root) {
    struct Open {
        cmark_node* node;
        int depth;  // levels of HTML at and above it
    };
    std::vector<Open> pending{{root, 0}};
    while (!pending.empty()) {
        Open open = pending.back();
        pending.pop_back();
        for (cmark_node* child = cmark_node_first_child(open.node); child;) {
            int levels = levels_of(child);
            if (levels > 0 && open.depth + levels > kMaxNestingDepth) {
                // Its children take its place and are looked at in turn, at this same depth.
                cmark_node* before = cmark_node_previous(child);
                if (unwrap(child)) {
                    child = before ? cmark_node_next(before) : cmark_node_first_child(open.node);
                    continue;
                }
            }
            if (cmark_node_first_child(child) && cmark_node_get_type(child) != CMARK_NODE_IMAGE) {
                pending.push_back({child, open.depth + levels});
            }
            child = cmark_node_next(child);
        }
    }
}

}  // namespace sablet::markdown
