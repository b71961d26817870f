#pragma once

// The plug-in module's link to the host-services library, the file d1audiounit.services
// beside the module (an ELF shared object known to the dynamic loader by its SONAME
// libd1audiounit.so.1). The module does not link the library, so a lone Wavendrift.so
// still loads as a VST 2. Its AU entries find the copy the host loaded on their first
// call; every AU, CF and class-registry function the wrapper calls then forwards to that
// copy through one table of resolved functions.

namespace d1tandem
{
/** The library's file name, beside the module in the bundle's executable folder: no
    ".so" in it, so no host's plug-in scan tries it. */
constexpr const char* hostServicesFileName = "d1audiounit.services";
/** The library's SONAME, by which a copy the host loaded or linked is found. */
constexpr const char* hostServicesSoname = "libd1audiounit.so.1";

/** Opens the library beside this module and resolves every function the wrapper
    calls, once per process (later calls give the first answer). False, logged once,
    when the library or one of its functions is missing: the AU entries then answer
    an error. Any thread; the AU entries call it before anything else. */
bool linkHostServices() noexcept;
} // namespace d1tandem
