// The records waiting for a logger's worker, kept back to back in blocks of memory taken
// straight from the system.
//
// A queue of one heap string per record left a burst's memory behind in the allocator,
// scattered over the callers' arenas where the next burst did not find it, so every burst
// raised the resident size a little more. Here a burst costs one block per few hundred
// records, written blocks are reused by the logger for its next records, and the blocks
// it no longer needs go back to the system, so a burst's memory is returned.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace scrivlog {

class RecordQueue {
public:
    RecordQueue() = default;
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    // Appends one record, taking a block from `spares` (or from the system) when the last
    // one is full. False, with nothing appended, when no memory can be had.
    bool Append(std::string_view record, RecordQueue& spares);

    size_t Count() const { return m_count; }
    size_t Blocks() const { return m_blocks; }
    bool Empty() const { return m_count == 0; }
    void Swap(RecordQueue& other);

    // Calls f(index, record) for every record in queue order.
    template <typename F> void ForEach(F&& f) const;

    // Empties the queue: its blocks of the usual size join `spares` until it holds
    // `keep` of them, the rest are moved into `release` for Release() (outside any lock).
    void Recycle(RecordQueue& spares, size_t keep, RecordQueue& release);
    // Gives every block back to the system.
    void Release();

private:
    // One mapping: this header, then the records, each its length and its bytes.
    struct Block {
        Block* next;
        size_t size; // of the mapping, this header included
        size_t used; // bytes of records after the header
        char* Data() { return reinterpret_cast<char*>(this + 1); }
        const char* Data() const { return reinterpret_cast<const char*>(this + 1); }
        size_t Room() const { return size - sizeof(Block) - used; }
    };

    void Push(Block* block);
    Block* Pop(); // the first block; the queue holds one

    Block* m_head = nullptr;
    Block* m_tail = nullptr;
    size_t m_count = 0;  // records
    size_t m_blocks = 0; // blocks, for the spare list
};

template <typename F> void RecordQueue::ForEach(F&& f) const {
    size_t index = 0;
    for (const Block* b = m_head; b; b = b->next) {
        for (size_t offset = 0; offset < b->used;) {
            size_t length;
            memcpy(&length, b->Data() + offset, sizeof(length));
            offset += sizeof(length);
            f(index++, std::string_view(b->Data() + offset, length));
            offset += length;
        }
    }
}

} // namespace scrivlog
