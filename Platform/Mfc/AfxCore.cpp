/*
 * Answers type questions at run time and routes commands to their handlers. Register fills a name
 * table that FromName reads under the same lock, while IsKindOf climbs the base-class chain from
 * the class the object reports. OnCmdMsg turns a notification code into a message and a code, and
 * AfxFindMessageEntry looks these up in the target's map and then in those of its bases.
 */
#include "AfxCore.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct ClassRegistry {
    std::mutex lock;
    std::unordered_map<std::string, CRuntimeClass*> byName;
};

// Built on first use, so classes can register from static initialisers in whatever order those
// run.
ClassRegistry& Registry() {
    static ClassRegistry* registry = new ClassRegistry; // outlives static destructors
    return *registry;
}

} // namespace

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    // The walk starts at the class itself, so a class counts as derived from itself.
    for (const CRuntimeClass* c = this; c; c = c->BaseClass())
        if (c == pBaseClass)
            return TRUE;
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
    if (!lpszClassName)
        return nullptr;
    std::lock_guard guard(Registry().lock);
    auto it = Registry().byName.find(lpszClassName);
    return it == Registry().byName.end() ? nullptr : it->second;
}

bool CRuntimeClass::Register(CRuntimeClass* pClass) {
    std::lock_guard guard(Registry().lock);
    // Only the pointer is kept, and a later class of the same name replaces the earlier one.
    Registry().byName[pClass->m_lpszClassName] = pClass;
    return true;
}

CRuntimeClass* CObject::GetThisClass() {
    static CRuntimeClass rc{"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
    return &rc;
}

CRuntimeClass* CObject::GetRuntimeClass() const {
    return GetThisClass();
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject) {
    return pObject && pObject->IsKindOf(pClass) ? pObject : nullptr;
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // An entry without a function ends the list, and the null base getter below ends the walk
    // through the maps.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode, UINT nID) {
    // The most derived map is searched first, so its entry wins over a matching one in a base.
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            if (e->pRegistered) {
                // A registered message's number is known only at run time.
                if (nMessage < 0xC000 || *e->pRegistered != nMessage)
                    continue;
            } else if (e->nMessage != nMessage) {
                continue;
            }
            // Notification codes are 16-bit on the way through (negative codes included).
            if ((e->nCode & 0xFFFF) != (nCode & 0xFFFF))
                continue;
            if (nID < e->nID || nID > e->nLastID)
                continue;
            return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    UINT message = WM_COMMAND;
    UINT code = static_cast<UINT>(nCode);
    // A non-zero high word carries the message: 0x004EFFFE becomes message 0x4E with code 0xFFFE.
    if (nCode != static_cast<int>(CN_UPDATE_COMMAND_UI) && HIWORD(static_cast<UINT>(nCode)) != 0) {
        message = HIWORD(static_cast<UINT>(nCode));
        code = LOWORD(static_cast<UINT>(nCode));
    }
    if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI))
        return FALSE; // command-state updates have no handlers here
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), message, code, nID);
    if (!e)
        return FALSE;
    // With pHandlerInfo given, the handler is only reported, not run.
    if (pHandlerInfo) {
        pHandlerInfo->pTarget = this;
        pHandlerInfo->pmf = e->pfn;
        return TRUE;
    }
    LRESULT result = 0;
    return e->pfn(this, nID, 0, 0, pExtra, &result);
}
