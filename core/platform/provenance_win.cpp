// Windows side of the provenance notes: the Zone.Identifier stream of the
// open file, found through the file's own final path (a stream cannot be
// opened through the file's handle with the Win32 API).
#include "platform/provenance.h"

#include "platform/win_common.h"

#include <string>
#include <vector>

namespace platform {

std::error_code readProvenance(const SourceFile &file, std::vector<ProvenanceValue> &out)
{
    const HANDLE h = win::asHandle(file.nativeHandle());
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = 0;
    for (;;) {
        n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
        if (n < buffer.size())
            break;
        buffer.resize(n + 1);
    }
    // "\\?\C:\folder\a.jpg:Zone.Identifier": the long form the path comes in
    // takes the stream name as it is.
    std::wstring stream(buffer.data(), n);
    stream += L':';
    for (const char c : ZoneIdentifierStream)
        stream += static_cast<wchar_t>(c);
    const HANDLE s = ::CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (s == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // No such stream, or a filesystem without streams (FAT, a share).
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
            || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER)
            return {};
        return std::error_code(static_cast<int>(error), std::system_category());
    }
    // A note is a few lines: what goes beyond the first 64 KiB is not read.
    std::string text(64 * 1024, '\0');
    DWORD got = 0;
    const BOOL read = ::ReadFile(s, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
    const DWORD error = read ? 0 : ::GetLastError();
    ::CloseHandle(s);
    if (!read)
        return std::error_code(static_cast<int>(error), std::system_category());
    text.resize(got);
    readProvenanceAttribute(ZoneIdentifierStream, text, out);
    return {};
}

} // namespace platform
