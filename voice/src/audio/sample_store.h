#pragma once
// One recording's samples, held once: the audio callback appends them to a SampleStore in fixed
// blocks, and the streaming worker, the end of the recording and the processing of the dictation
// read the same blocks through SampleViews (the trimmed recording is a range of it, not a copy).
// A stored sample never changes and the store never moves what it holds, so a view taken under
// the recorder's lock reads its range afterwards without any lock while the store grows on.
#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace qorv {

// Samples per block of a store: about 4 s at 16 kHz, 256 KiB, so a block is its own mapping
// that goes back to the system as soon as the last view lets go of it.
inline constexpr std::size_t kSampleBlock = std::size_t(1) << 16;

// A read-only range of samples in blocks. Copying a view copies its block references only.
class SampleView {
  public:
    SampleView() = default;
    // One block holding `samples` (a recording made elsewhere: a test's, the benchmark's).
    explicit SampleView(std::vector<float> samples);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    float operator[](std::size_t i) const {
        const std::size_t at = start_ + i;
        return blocks_[at / block_][at % block_];
    }
    float front() const { return (*this)[0]; }
    float back() const { return (*this)[size_ - 1]; }

    // Samples [from, to) of this view, sharing its blocks; clamped to the view.
    SampleView subview(std::size_t from, std::size_t to) const;
    // The contiguous pieces of the view in order (one per block it touches).
    std::vector<std::span<const float>> spans() const;
    // Samples [from, to) copied into `out` (which has room for them).
    void copy_to(std::size_t from, std::size_t to, float* out) const;
    std::vector<float> to_vector() const;

    // Iteration in order, for range-for and the standard algorithms.
    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = float;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = float;
        Iterator() = default;
        Iterator(const SampleView* v, std::size_t i) : view_(v), i_(i) {}
        float operator*() const { return (*view_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }

      private:
        const SampleView* view_ = nullptr;
        std::size_t i_ = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }

  private:
    friend class SampleStore;
    std::vector<std::shared_ptr<const float[]>> blocks_;
    std::size_t block_ = kSampleBlock;  // samples per block
    std::size_t start_ = 0;             // the view's first sample, from the first block's start
    std::size_t size_ = 0;
};

// The growing recording, appended to by the audio callback under the recorder's lock. Its only
// allocation is a new block when the last one is full.
class SampleStore {
  public:
    void push(float v) {
        if (fill_ == kSampleBlock) add_block();
        last_[fill_++] = v;
        ++size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // What is stored now; the store grows on past it.
    SampleView view() const;
    // The whole recording; the store is empty afterwards.
    SampleView take();
    // Lets go of the blocks (views keep theirs) and makes the first block of the next
    // recording, so that filling it in allocates nothing.
    void start();
    // Lets go of the blocks (views keep theirs).
    void clear();

  private:
    void add_block();

    std::vector<std::shared_ptr<float[]>> blocks_;
    float* last_ = nullptr;
    std::size_t fill_ = kSampleBlock;  // samples in the last block
    std::size_t size_ = 0;
};

}  // namespace qorv
