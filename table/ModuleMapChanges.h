// What the table changed on the maps of modules, kept with the campaign. A module's tree is
// never written to db.xml, so the host keeps, per module, the image values of its maps that
// differ from the archive's, in the image value's own file form keyed by node path, and puts
// them back on the maps whenever the module's parts are loaded again.
#pragma once

#include <cstddef>
#include <map>
#include <string>

class CModuleMapChanges
{
public:
    // The root element of the text form and the version its image elements are read with.
    static constexpr const char* kRootElement = "modulemaps";
    static constexpr int kVersion = 2002;

    static CModuleMapChanges& Instance();

    // The module's parts were loaded: its maps as the archive has them are noted, then what was
    // kept for them is put back. A kept map whose path the module no longer holds as a map is
    // dropped with a Database notice. The picture stays the archive's.
    void ModuleLoaded(const std::string& module);
    // The module's parts are about to be unloaded: what the table changed on its maps is kept.
    void ModuleUnloading(const std::string& module);
    // Takes in what the table changed on the maps of every loaded module; a map back as the
    // archive has it is kept no more. The maps' layer files are written first, so that the
    // names they are given are the ones kept.
    void CaptureLoadedModules();

    // The text of the file: the declaration, <modulemaps version="2.2">, per module a <module
    // name=...> holding per changed map a <map path=...> with the map's <image type="image">
    // element; lines end with CR LF. A module with nothing changed has no element.
    std::string BuildText() const;
    // Replaces what is kept by a text of that form: false when it does not parse or is not of
    // that form (nothing is kept then). `dropped` counts the elements of the text left out (a
    // module without name, a map without path or element, the tokens past what a map takes).
    bool ReadText(const std::string& text, size_t& dropped);
    bool IsEmpty() const { return m_kept.empty(); }
    // Forgets everything: what is kept and what the loaded modules' archives hold.
    void Clear();

    // The maps kept for a module: node path (without the module) -> image element.
    using Maps = std::map<std::string, std::string>;
    const Maps* KeptFor(const std::string& module) const;

private:
    CModuleMapChanges() = default;
    void Capture(const std::string& module);

    std::map<std::string, Maps> m_kept;
    // The loaded modules' maps as their archives hold them.
    std::map<std::string, Maps> m_archive;
};

inline CModuleMapChanges& ModuleMapChanges() { return CModuleMapChanges::Instance(); }
