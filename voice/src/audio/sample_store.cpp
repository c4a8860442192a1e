/*
 * Keeps a recording in fixed blocks held through shared pointers, so a view is a list of block
 * references with a start and a size. SampleStore::view() copies the references; subview() narrows
 * the range, spans() turns it into contiguous pieces, and copy_to() and to_vector() build on those
 * two.
 */
#include "audio/sample_store.h"

#include <algorithm>

namespace qorv {

SampleView::SampleView(std::vector<float> samples) {
    if (samples.empty()) return;
    auto owner = std::make_shared<std::vector<float>>(std::move(samples));
    size_ = owner->size();
    block_ = size_;
    // An aliasing pointer: it points at the floats but owns the vector, which lives until the last
    // view lets go.
    blocks_.emplace_back(owner, owner->data());
}

SampleView SampleView::subview(std::size_t from, std::size_t to) const {
    to = std::min(to, size_);
    SampleView out;
    out.block_ = block_;
    if (from >= to) return out;
    // With blocks of 65536 and start_ 0, the range [70000, 140000) touches blocks 1 and 2, and the
    // new start_ is 70000 - 65536 = 4464.
    const std::size_t first = (start_ + from) / block_;
    const std::size_t last = (start_ + to - 1) / block_;
    // Only the blocks of the range: a trimmed recording keeps nothing of the cut-off ends.
    out.blocks_.assign(blocks_.begin() + std::ptrdiff_t(first),
                       blocks_.begin() + std::ptrdiff_t(last + 1));
    out.start_ = start_ + from - first * block_;
    out.size_ = to - from;
    return out;
}

std::vector<std::span<const float>> SampleView::spans() const {
    std::vector<std::span<const float>> out;
    std::size_t at = start_;
    std::size_t left = size_;
    for (std::size_t b = 0; left > 0; ++b) {
        const std::size_t offset = b == 0 ? at : 0;
        const std::size_t n = std::min(block_ - offset, left);
        out.emplace_back(blocks_[b].get() + offset, n);
        left -= n;
    }
    return out;
}

void SampleView::copy_to(std::size_t from, std::size_t to, float* out) const {
    for (const auto& span : subview(from, to).spans())
        out = std::copy(span.begin(), span.end(), out);
}

std::vector<float> SampleView::to_vector() const {
    std::vector<float> out(size_);
    copy_to(0, size_, out.data());
    return out;
}

void SampleStore::add_block() {
    // Not zeroed: every sample is written before a view can reach it.
    blocks_.emplace_back(new float[kSampleBlock]);
    last_ = blocks_.back().get();
    fill_ = 0;
}

SampleView SampleStore::view() const {
    SampleView v;
    v.blocks_.assign(blocks_.begin(), blocks_.end());
    v.size_ = size_;
    return v;
}

SampleView SampleStore::take() {
    SampleView v = view();
    clear();
    return v;
}

void SampleStore::start() {
    clear();
    add_block();
}

void SampleStore::clear() {
    blocks_.clear();
    last_ = nullptr;
    // A full count without a block makes the next push() add one, so start() is optional.
    fill_ = kSampleBlock;
    size_ = 0;
}

}  // namespace qorv
