#pragma once
// Lines already tokenized, by the rule state they start in and their text: a short line seen
// before in the same state gives the same tokens and the same next state, so it is replayed
// instead of tokenized. A rule state (the stack without positions) is numbered once; an entry
// names the state it leaves, and its key and tokens live in one arena record. The table is open
// addressing, so that a line's lookup also finds where it would be added after tokenizing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "highlight/rule_stack.hpp"

namespace sablet::highlight::engine {

class LineMemo {
public:
    static constexpr int kMaxLine = 120;
    static constexpr std::size_t kMaxEntries = 16384;
    static constexpr std::uint32_t kNoState = UINT32_MAX;
    // A state of more frames is not numbered: its key costs more to make and compare on every
    // line than tokenizing a short line saves, and a text whose rules stay open (a grammar that
    // never closes some construct) would keep thousands of frames for each of its lines.
    static constexpr std::size_t kMaxStateFrames = 64;
    // The frames of all numbered states together, at most (about 18 MB with their keys).
    static constexpr std::size_t kMaxFrames = std::size_t{1} << 18;

    struct Token {
        std::uint32_t end;
        std::uint32_t scopes;  // a node's index: half the size of a pointer
    };
    // A record: this header, the key's bytes, then (4-aligned) `count` tokens.
    struct Record {
        std::uint16_t key_length;
        std::uint16_t count;
        const char* key() const { return reinterpret_cast<const char*>(this + 1); }
        const Token* tokens() const {
            auto at = reinterpret_cast<std::uintptr_t>(key() + key_length);
            return reinterpret_cast<const Token*>((at + alignof(Token) - 1) & ~(alignof(Token) - 1));
        }
    };
    struct Slot {
        std::uint32_t hash = 0;  // 0: empty
        std::uint32_t next_state = 0;
        const Record* record = nullptr;
    };

    // The number of a rule state, numbering it if it is new; kNoState once too many are known.
    std::uint32_t number(const Stack& stack) {
        if (stack.size() > kMaxStateFrames) return kNoState;
        state_key_.clear();
        for (const Frame& f : stack) {
            const void* parts[3] = {f.end_rule, f.name_scopes, f.content_scopes};
            int ints[2] = {f.rule, f.captured_eol ? 1 : 0};
            state_key_.append(reinterpret_cast<const char*>(parts), sizeof parts);
            state_key_.append(reinterpret_cast<const char*>(ints), sizeof ints);
        }
        auto it = state_index_.find(state_key_);
        if (it != state_index_.end()) return it->second;
        if (states_.size() >= kMaxEntries || frames_ + stack.size() > kMaxFrames) return kNoState;
        auto n = static_cast<std::uint32_t>(states_.size());
        states_.push_back(stack);
        frames_ += stack.size();
        state_index_.emplace(state_key_, n);
        return n;
    }

    const Stack& state(std::uint32_t n) const { return states_[n]; }

    // The line remembered for this start state and text, or nullptr; remember() then adds exactly
    // this line (nothing looked up in between). The key (state, then text) is hashed and compared
    // where it lies, not copied: most lookups of a repetitive text find their line.
    const Slot* find(std::uint32_t state, const char* text, int len) {
        if (slots_.empty()) slots_.resize(64);
        state_ = state;
        text_ = text;
        len_ = static_cast<std::size_t>(len);
        const std::size_t h = std::hash<std::string_view>()(std::string_view(text, len_)) ^ (state * 0x9E3779B97F4A7C15ull);
        hash_ = static_cast<std::uint32_t>(h ^ (h >> 32)) | 1;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash_ & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.hash == 0) {
                free_ = i;
                return nullptr;
            }
            if (slot.hash == hash_ && slot.record->key_length == sizeof state + len_ &&
                std::memcmp(slot.record->key(), &state, sizeof state) == 0 &&
                std::memcmp(slot.record->key() + sizeof state, text, len_) == 0)
                return &slot;
        }
    }

    // No line can be added any more: too many lines, or too many states.
    bool full() const {
        return size_ >= kMaxEntries || states_.size() >= kMaxEntries || frames_ + kMaxStateFrames > kMaxFrames;
    }

    // Keeps the line find() just missed with its tokens and the state it leaves.
    void remember(std::uint32_t next_state, const std::vector<Token>& tokens) {
        if (tokens.size() > UINT16_MAX) return;
        const std::size_t key_length = sizeof state_ + len_;
        const std::size_t size = sizeof(Record) + key_length + alignof(Token) + sizeof(Token) * tokens.size();
        auto* record = static_cast<Record*>(arena_.take(size, alignof(Record)));
        record->key_length = static_cast<std::uint16_t>(key_length);
        record->count = static_cast<std::uint16_t>(tokens.size());
        std::memcpy(const_cast<char*>(record->key()), &state_, sizeof state_);
        std::memcpy(const_cast<char*>(record->key()) + sizeof state_, text_, len_);
        std::copy(tokens.begin(), tokens.end(), const_cast<Token*>(record->tokens()));
        slots_[free_] = Slot{hash_, next_state, record};
        if (++size_ * 4 > slots_.size() * 3) grow();
    }

private:
    class Arena {
    public:
        void* take(std::size_t n, std::size_t align) {
            used_ = (used_ + align - 1) & ~(align - 1);
            if (blocks_.empty() || used_ + n > size_) {
                // Blocks grow from small (most texts are a few lines) to kMaxBlock.
                size_ = std::max(n, blocks_.empty() ? kFirstBlock : std::min(size_ * 2, kMaxBlock));
                blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size_));
                used_ = 0;
            }
            void* p = blocks_.back().get() + used_;
            used_ += n;
            return p;
        }

    private:
        static constexpr std::size_t kFirstBlock = 2 * 1024;
        static constexpr std::size_t kMaxBlock = 64 * 1024;
        std::vector<std::unique_ptr<std::byte[]>> blocks_;
        std::size_t size_ = 0;
        std::size_t used_ = 0;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.hash == 0) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].hash != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    std::uint32_t hash_ = 0;
    std::size_t free_ = 0;
    // The key of the last lookup: the text stays where it is until remember() is called.
    std::uint32_t state_ = 0;
    const char* text_ = nullptr;
    std::size_t len_ = 0;
    std::string state_key_;
    Arena arena_;
    std::vector<Stack> states_;
    std::size_t frames_ = 0;  // in states_
    std::unordered_map<std::string, std::uint32_t> state_index_;
};

}  // namespace sablet::highlight::engine
