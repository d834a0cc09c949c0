// The program's settings store, in place of the Windows registry: keys by path
// ("Software\Quorvik\2.0"), named string and 32-bit values; key paths and value names
// compare without regard to case, as the registry's do.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv
{
class ISettingsStore
{
public:
    // Longest value name and string value the store keeps (the registry's own limits).
    static constexpr size_t kMaxValueName = 16383;
    static constexpr size_t kMaxStringValue = 1024 * 1024;

    virtual ~ISettingsStore() = default;
    virtual std::optional<std::string> GetString(const std::string& key, const std::string& name) const = 0;
    virtual std::optional<uint32_t> GetDword(const std::string& key, const std::string& name) const = 0;
    // Both return false when the value is refused (too long) or cannot be stored.
    virtual bool SetString(const std::string& key, const std::string& name, const std::string& value) = 0;
    virtual bool SetDword(const std::string& key, const std::string& name, uint32_t value) = 0;
    virtual bool DeleteValue(const std::string& key, const std::string& name) = 0;
    // Deletes a key with its values and every key below it.
    virtual bool DeleteKey(const std::string& key) = 0;
    // The names of the keys directly below a key, and of a key's values, in stored order.
    virtual std::vector<std::string> SubKeys(const std::string& key) const = 0;
    virtual std::vector<std::string> ValueNames(const std::string& key) const = 0;
};

// Keeps everything in memory; the base of the file store and the store of tests.
class CMemorySettings : public ISettingsStore
{
public:
    std::optional<std::string> GetString(const std::string& key, const std::string& name) const override;
    std::optional<uint32_t> GetDword(const std::string& key, const std::string& name) const override;
    bool SetString(const std::string& key, const std::string& name, const std::string& value) override;
    bool SetDword(const std::string& key, const std::string& name, uint32_t value) override;
    bool DeleteValue(const std::string& key, const std::string& name) override;
    bool DeleteKey(const std::string& key) override;
    std::vector<std::string> SubKeys(const std::string& key) const override;
    std::vector<std::string> ValueNames(const std::string& key) const override;

    // The whole store as XML text, and back (false when the text cannot be read).
    std::string ToXml() const;
    bool FromXml(const std::string& text);

protected:
    virtual bool Changed() { return true; }

private:
    struct Value
    {
        std::string name;
        bool isDword = false;
        std::string text;
        uint32_t number = 0;
    };
    struct Key
    {
        std::string path;
        std::vector<Value> values;
    };
    const Value* Find(const std::string& key, const std::string& name) const;
    Value* Slot(const std::string& key, const std::string& name);

    std::map<std::string, Key> m_keys; // by lower-case path with '\' separators
};

// The file $XDG_CONFIG_HOME/quorvik/settings.xml: read at construction, written atomically
// with mode 0600 after every change.
class CFileSettings : public CMemorySettings
{
public:
    explicit CFileSettings(std::string path);
    const std::string& Path() const { return m_path; }

protected:
    bool Changed() override;

private:
    std::string m_path;
};

// The store in use: the settings file unless a test installed another.
ISettingsStore& Settings();
// Installs a store (nullptr: back to the settings file). The caller keeps it alive.
void SetSettingsStore(ISettingsStore* store);
} // namespace qv
