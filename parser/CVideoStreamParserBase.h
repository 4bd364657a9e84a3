// CVideoStreamParserBase.h - the base of IVideoStreamParser implementations.
//
// Where the interface declares slot 0 itself (Windows builds by compilers other than
// Microsoft's), this base supplies it for the final class TDerived, with the meaning of
// Microsoft's scalar deleting destructor. Elsewhere it adds nothing: the virtual destructor is
// the compiler's.
#ifndef NALORA_CVIDEOSTREAMPARSERBASE_H
#define NALORA_CVIDEOSTREAMPARSERBASE_H

#include "IVideoStreamParser.h"

template <class TDerived>
class CVideoStreamParserBase : public IVideoStreamParser {
#if NALORA_SCALAR_DELETING_SLOT
public:
    void* ScalarDeletingDestructor(unsigned int nFlags) final {
        auto* pSelf = static_cast<TDerived*>(this);
        if (nFlags & 1u) {
            delete pSelf;
        } else {
            pSelf->~TDerived();
        }
        return pSelf;
    }
#endif
};

#endif  // NALORA_CVIDEOSTREAMPARSERBASE_H
