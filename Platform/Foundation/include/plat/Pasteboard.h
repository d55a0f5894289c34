#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat
{

// Supplies the data of a type that was announced without it, when a reader first asks for it.
// Called on the reading thread with no pasteboard lock held.
class PasteboardOwner
{
public:
    virtual ~PasteboardOwner() = default;
    // None when there is nothing to hand over; the reader then gets none.
    virtual std::optional<std::vector<std::uint8_t>> ProvideData(const std::string& type) = 0;
};

// A clipboard of typed byte blocks. Types are names chosen by the programs; the bytes are
// opaque here. Every operation is safe to call from any thread.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // Empties the pasteboard and announces `types` as the only ones it offers, without data yet.
    virtual void DeclareTypes(const std::vector<std::string>& types) = 0;
    // The same, and a type still without data when it is read is asked of `owner`, whose answer is
    // kept. The pasteboard holds the owner until the next declaration. An implementation without
    // owners ignores it.
    virtual void DeclareTypes(const std::vector<std::string>& types, std::shared_ptr<PasteboardOwner> owner)
    {
        (void)owner;
        DeclareTypes(types);
    }
    // Stores the bytes of an announced type; false (nothing stored) for a type not announced.
    virtual bool SetData(const std::string& type, std::vector<std::uint8_t> bytes) = 0;
    // The first of `types` that the pasteboard offers.
    virtual std::optional<std::string> AvailableType(const std::vector<std::string>& types) const = 0;
    // The bytes of `type`; none when the type is not offered or has no data yet.
    virtual std::optional<std::vector<std::uint8_t>> Data(const std::string& type) const = 0;
    // Every offered type, in the order of the declaration; empty where the implementation cannot list them.
    virtual std::vector<std::string> Types() const { return {}; }
};

// A new, empty in-process pasteboard of its own, such as the one a drag carries.
std::shared_ptr<Pasteboard> NewPasteboard();

// The general pasteboard of the process. Until another is installed it is an in-process one
// that programs of this process share.
std::shared_ptr<Pasteboard> GeneralPasteboard();
// Installs the pasteboard that GeneralPasteboard answers from now on (the desktop clipboard);
// null goes back to a new, empty in-process one.
void SetGeneralPasteboard(std::shared_ptr<Pasteboard> pasteboard);

} // namespace plat
