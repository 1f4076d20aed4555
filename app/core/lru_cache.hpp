#pragma once
// Least-recently-used map bounded by entry count.
#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillora {

template <class K, class V, class Hash = std::hash<K>>
class LruCache {
public:
    explicit LruCache(size_t capacity) : capacity_(capacity) {}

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
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        if (capacity_ == 0) return;
        if (index_.size() >= capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key, std::move(value));
        index_.emplace(key, order_.begin());
    }

    // Removes every entry whose key satisfies pred, keeping the order of the rest.
    template <class Pred>
    void remove_if(Pred pred) {
        for (auto it = order_.begin(); it != order_.end();) {
            if (pred(it->first)) {
                index_.erase(it->first);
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

private:
    size_t capacity_;
    std::list<std::pair<K, V>> order_;
    std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator, Hash> index_;
};

}  // namespace quillora
