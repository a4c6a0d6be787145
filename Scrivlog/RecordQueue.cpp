/*
 * A queue is a linked list of mapped blocks. Append packs records behind one another in the last
 * block and links another when one does not fit; the consumer swaps the list out, walks it, then
 * recycles or unmaps its blocks. Nothing here locks, so a queue that threads share needs its
 * owner's lock.
 */
#include "RecordQueue.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace scrivlog {

namespace {

// Holds a few hundred log lines; a record that needs more gets a block of its own.
constexpr size_t kBlockSize = 64 * 1024;

// With 4096-byte pages 5000 becomes 8192; Append stores the rounded size, so the rest of the last
// page is room for later records.
size_t RoundToPages(size_t bytes) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

RecordQueue::~RecordQueue() {
    Release();
}

bool RecordQueue::Append(std::string_view record, RecordQueue& spares) {
    const size_t need = sizeof(size_t) + record.size();
    if (!m_tail || m_tail->Room() < need) {
        Block* block = nullptr;
        // Recycle admits only blocks of kBlockSize as spares, so this check is enough to know that
        // the record fits.
        if (need <= kBlockSize - sizeof(Block) && spares.m_head) {
            block = spares.Pop();
        } else {
            // Keeps the header and the page rounding below from wrapping around.
            if (need > SIZE_MAX - sizeof(Block) - kBlockSize)
                return false;
            const size_t size =
                need <= kBlockSize - sizeof(Block) ? kBlockSize : RoundToPages(sizeof(Block) + need);
            // Populated at once: the pages are faulted in by one call rather than one by
            // one while the caller holds the logger's lock.
            void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (memory == MAP_FAILED)
                return false;
            block = static_cast<Block*>(memory);
            block->size = size;
        }
        Push(block);
    }
    char* at = m_tail->Data() + m_tail->used;
    const size_t length = record.size();
    // Copied bytewise because lengths fall unaligned: with an 8-byte size_t, a 5-byte record puts
    // the next one at offset 13.
    memcpy(at, &length, sizeof(length));
    memcpy(at + sizeof(length), record.data(), length);
    m_tail->used += need;
    ++m_count;
    return true;
}

void RecordQueue::Swap(RecordQueue& other) {
    std::swap(m_head, other.m_head);
    std::swap(m_tail, other.m_tail);
    std::swap(m_count, other.m_count);
    std::swap(m_blocks, other.m_blocks);
}

RecordQueue::Block* RecordQueue::Pop() {
    Block* block = m_head;
    m_head = block->next;
    if (!m_head)
        m_tail = nullptr;
    --m_blocks;
    return block;
}

void RecordQueue::Push(Block* block) {
    block->next = nullptr;
    // A reused block forgets its old records here, so it must be pushed before it is filled.
    block->used = 0;
    if (m_tail)
        m_tail->next = block;
    else
        m_head = block;
    m_tail = block;
    ++m_blocks;
}

void RecordQueue::Recycle(RecordQueue& spares, size_t keep, RecordQueue& release) {
    while (Block* block = m_head) {
        // Read before Push overwrites the link.
        m_head = block->next;
        (block->size == kBlockSize && spares.m_blocks < keep ? spares : release).Push(block);
    }
    m_tail = nullptr;
    m_count = 0;
    m_blocks = 0;
    while (spares.m_blocks > keep)
        release.Push(spares.Pop());
}

void RecordQueue::Release() {
    while (Block* block = m_head) {
        m_head = block->next;
        munmap(block, block->size);
    }
    m_tail = nullptr;
    m_count = 0;
    m_blocks = 0;
}

} // namespace scrivlog
