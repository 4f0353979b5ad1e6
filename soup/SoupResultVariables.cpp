// Reading result variables from the children of a soup container.
#include "soup/SoupResultVariables.h"

#include "soup/ACSConverter.h"

// An empty container reports zero variables; Name and ValueText expect an index below this count
// and do not test for emptiness themselves.
size_t SoupResultVariables::Count() const { return container_.IsEmpty() ? 0 : container_->GetChildCount(); }

std::string SoupResultVariables::Name(size_t index) const { return container_->GetChildName(index).str(); }

std::string SoupResultVariables::ValueText(size_t index) const
{
    ChunkRef child = container_->GetChildAt(index);
    // A missing child or a nested container yields empty text instead of a conversion.
    if (!child || child->GetKind() == ChunkKind::Container)
        return {};
    return std::string(TextOfValue(ConvertValue(child->GetKind(), child->GetValue(), ChunkKind::Text)));
}
