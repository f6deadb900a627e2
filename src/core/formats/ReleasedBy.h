#pragma once

// The deleter of a C library's object that its own function releases:
// std::unique_ptr<heif_context, ReleasedBy<&heif_context_free>>.
template <auto release>
struct ReleasedBy {
    template <typename Object>
    void operator()(Object* object) const
    {
        release(object);
    }
};
