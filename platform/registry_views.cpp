// The view rule both registry implementations share: a value is read from
// the view that holds it, the program's own first.
#include "platform/registry.h"

namespace vellamont {

std::unique_ptr<RegistryKey> RegistryKey::OpenHolding(RegistryRoot root, const std::string& path,
                                                      const std::string& name) {
    for (const RegistryView view : {RegistryView::Own, RegistryView::Other}) {
        std::unique_ptr<RegistryKey> key = Open(root, path, view);
        if (key && key->ValueExists(name)) return key;
    }
    return nullptr;
}

}  // namespace vellamont
