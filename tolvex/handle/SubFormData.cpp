/*
 * Copies an optional record, setting the owner last so that the copied owner does not replace it.
 */
#include "tolvex/handle/SubFormData.h"

SubFormData::SubFormData(const SubFormData* other, IDevHandle* owner)
{
    if (other)
        *this = *other;
    m_owner = owner;
}
