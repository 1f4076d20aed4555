#pragma once
// Least-recently-used map bounded by entry count and, optionally, by the total cost of its values
// (for example their bytes): the least recent entries go until both bounds hold, except that the
// most recent entry always stays, whatever its cost.
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillora {

template <class K, class V, class Hash = std::hash<K>>
class LruCache {
public:
    using Cost = std::function<size_t(const V&)>;

    explicit LruCache(size_t capacity, size_t max_cost = 0, Cost cost = nullptr)
        : capacity_(capacity), max_cost_(max_cost), cost_(std::move(cost)) {}

    // A hit becomes the most recently used entry.
    std::optional<V> get(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }

    // Present keys are replaced and become most recent; a new key evicts the least recent when full.
    void put(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            total_cost_ -= cost_of(it->second->second);
            it->second->second = std::move(value);
            total_cost_ += cost_of(it->second->second);
            order_.splice(order_.begin(), order_, it->second);
            trim();
            return;
        }
        if (capacity_ == 0) return;
        if (index_.size() >= capacity_) pop_least_recent();
        order_.emplace_front(key, std::move(value));
        index_.emplace(key, order_.begin());
        total_cost_ += cost_of(order_.front().second);
        trim();
    }

    // Removes every entry whose key satisfies pred, keeping the order of the rest.
    template <class Pred>
    void remove_if(Pred pred) {
        for (auto it = order_.begin(); it != order_.end();) {
            if (pred(it->first)) {
                index_.erase(it->first);
                total_cost_ -= cost_of(it->second);
                it = order_.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool contains(const K& key) const { return index_.count(key) != 0; }
    size_t size() const { return index_.size(); }
    size_t capacity() const { return capacity_; }

    // Keys from most to least recently used.
    std::vector<K> keys() const {
        std::vector<K> out;
        for (const auto& e : order_) out.push_back(e.first);
        return out;
    }

    size_t total_cost() const { return total_cost_; }

private:
    size_t cost_of(const V& v) const { return cost_ ? cost_(v) : 0; }
    void pop_least_recent() {
        total_cost_ -= cost_of(order_.back().second);
        index_.erase(order_.back().first);
        order_.pop_back();
    }
    void trim() {
        while (max_cost_ != 0 && total_cost_ > max_cost_ && order_.size() > 1) pop_least_recent();
    }

    size_t capacity_;
    size_t max_cost_;
    Cost cost_;
    size_t total_cost_ = 0;
    std::list<std::pair<K, V>> order_;
    std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator, Hash> index_;
};

}  // namespace quillora
