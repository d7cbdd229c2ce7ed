// Host stand-in for the system property store (libkestrane_props).
//
// Properties live in this process only and are gone when it exits; the rules
// for what may be stored follow the device store, so that code exercised on a
// host meets the same refusals it would meet on a device.

#include "platform_properties.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Store {
    std::mutex lock;
    std::map<std::string, std::string> values;
};

// Never destroyed: a property call from an exit handler or another library's
// static destructor still finds it.
Store &TheStore()
{
    static Store *const store = new Store;
    return *store;
}

int CopyOut(char *value, const char *text)
{
    size_t len = strnlen(text, PROPERTY_VALUE_MAX - 1);
    std::memcpy(value, text, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

} // namespace

extern "C" int property_set(const char *key, const char *value)
{
    if (key == nullptr || key[0] == '\0') {
        return -1;
    }
    if (value == nullptr) {
        value = "";
    }
    if (strnlen(value, PROPERTY_VALUE_MAX) >= PROPERTY_VALUE_MAX) {
        return -1;
    }
    Store &store = TheStore();
    std::lock_guard<std::mutex> guard(store.lock);
    auto found = store.values.find(key);
    if (found != store.values.end() && std::strncmp(key, "ro.", 3) == 0) {
        return -1;
    }
    store.values[key] = value;
    return 0;
}

extern "C" int property_get(const char *key, char *value, const char *default_value)
{
    if (value == nullptr) {
        return -1;
    }
    if (key != nullptr) {
        Store &store = TheStore();
        std::lock_guard<std::mutex> guard(store.lock);
        auto found = store.values.find(key);
        if (found != store.values.end() && !found->second.empty()) {
            return CopyOut(value, found->second.c_str());
        }
    }
    return CopyOut(value, default_value != nullptr ? default_value : "");
}
