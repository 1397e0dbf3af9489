// Typed value objects of the print-server settings, the device passwords and the shared
// text operations of the model and the command protocol.
#pragma once

#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/snmp/snmp.h"
#include "quorvel/ui/dialog_view.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::ui {
class CDataExchange;
}

namespace quorvel::admin {

// The dialogs' data exchange, as the parameters take part in it.
using DataExchange = quorvel::ui::CDataExchange;

// Empty base of the model classes; owns the text operations the codecs share.
class Translator {
public:
    virtual ~Translator() = default;

    // An n of 0 or less, or a first byte of 0, gives the empty text and true; otherwise at
    // most n - 1 bytes, ending at the first zero byte.
    static bool GetChars(std::string& text, const std::uint8_t* bytes, int n);
    // Low bytes of the two-byte characters of an n-byte field, ending at the first zero;
    // never reads past the n bytes.
    static void GetWideChars(std::string& text, const std::uint8_t* bytes, int n);
    // A length byte L, then min(L, n - 1) bytes: the field's own n bytes and no more.
    static void GetCountedChars(std::string& text, const std::uint8_t* bytes, int n);
    // The text as two-byte characters into the buffer, zero-ended; false when it does not fit.
    static bool PutWideChars(std::string_view text, std::uint8_t* buffer, int bufferBytes);
    // Sets count when the value is within the bounds; false, count as it was, otherwise.
    static bool SetCount(int& count, int value, int minimum, int maximum);
    // Printer text (HP Roman-8) to the ANSI code page, white space folded to single blanks.
    static void NormalizeText(std::string& text);
};

// A setting that travels as one SNMP binding.
class Parameter {
public:
    virtual ~Parameter() = default;
    // The binding's value from the setting, and back (false when the value will not do).
    virtual void ToVb(snmp::Vb& vb) const = 0;
    virtual bool FromVb(const snmp::Vb& vb) = 0;
};

// A yes-or-no setting, shown as a check box.
class BoolParameter : public Parameter {
public:
    explicit BoolParameter(bool value = false) : value_(value) {}

    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
    virtual void ExchangeCheck(DataExchange* dx, int id);  // ticked is true

    // The value.
    bool Get() const { return value_; }
    bool Set(bool value)
    {
        value_ = value;
        return true;
    }

    // The value as one bit of a byte or a word of the command protocol's records.
    void PutBit(std::uint8_t& byte, std::uint8_t mask) const;
    void GetBit(std::uint8_t byte, std::uint8_t mask) { value_ = (byte & mask) != 0; }
    void PutBit16(std::uint16_t& word, std::uint16_t mask) const;
    void GetBit16(std::uint16_t word, std::uint16_t mask) { value_ = (word & mask) != 0; }

    friend bool operator==(const BoolParameter& a, const BoolParameter& b) { return a.value_ == b.value_; }

protected:
    bool value_;
};

// Shown inverted: a ticked box means false.
class LoobParameter : public BoolParameter {
public:
    using BoolParameter::BoolParameter;
    void ExchangeCheck(DataExchange* dx, int id) override;  // ticked is false
};

// A bounded number, shown in an edit or as a combo box's item.
class IntParameter : public Parameter {
public:
    IntParameter() : IntParameter(0, 0, 32767) {}
    IntParameter(int value, int minimum, int maximum) : value_(value), minimum_(minimum), maximum_(maximum) {}

    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
    virtual int Get() const { return value_; }
    // Stores even a value out of bounds; answers whether it was within them.
    virtual bool Set(int value);
    virtual void ExchangeEdit(DataExchange* dx, int id);
    virtual void ExchangeCombo(DataExchange* dx, int id);
    // The spin control `id` of the view gets the range.
    void SetSpinRange(quorvel::ui::DialogView& view, int id) const;

    // The bounds.
    int GetMinimum() const { return minimum_; }
    int GetMaximum() const { return maximum_; }
    void SetRange(int minimum, int maximum)
    {
        minimum_ = minimum;
        maximum_ = maximum;
    }

    // The value as a two-byte word or one byte of the command protocol's records; the
    // reads answer whether it was within the bounds.
    void PutWord(std::uint8_t* field) const;
    bool GetWord(const std::uint8_t* field);
    void PutByte(std::uint8_t* field) const;
    bool GetByte(std::uint8_t byte);

protected:
    int value_;
    int minimum_;
    int maximum_;
};

// The print server's control mode (0 to 4), chosen from its five texts.
class ControlParameter : public IntParameter {
public:
    ControlParameter() : IntParameter(0, 0, 4) {}
    // The combo box `id` of the view gets the five texts in place of its items.
    static void FillComboBox(quorvel::ui::DialogView& view, int id);
    static const char* const kTexts[5];
};

// The NetWare frame type (0 to 4), chosen from its five texts.
class NetwareFrameTypeParameter : public IntParameter {
public:
    NetwareFrameTypeParameter() : IntParameter(0, 0, 4) {}
    // The combo box `id` of the view gets the five texts in place of its items.
    static void FillComboBox(quorvel::ui::DialogView& view, int id);
    static const char* const kTexts[5];
};

// How a combo box's text finds its item when loaded: the first item that begins with
// the text (the platform's rule), or only an item equal to it without regard to case.
enum class ComboMatch { kPrefix, kExact };

// A text of at most `maximum` bytes (-1: any), shown in an edit or a combo box.
class StringParameter : public Parameter {
public:
    explicit StringParameter(int maximum = -1) : maximum_(maximum) {}

    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
    virtual const std::string& Get() const { return value_; }
    // Stores even a text that is too long; answers whether it fitted.
    virtual bool Set(std::string_view text);
    virtual void ExchangeEdit(DataExchange* dx, int id);
    virtual void ExchangeCombo(DataExchange* dx, int id, ComboMatch match = ComboMatch::kPrefix);
    // The most bytes the text may have.
    int GetMaximum() const { return maximum_; }

    // The text from and into the command protocol's fixed fields: zero-ended, or length-counted.
    bool GetChars(const std::uint8_t* bytes, int n);
    bool GetCountedChars(const std::uint8_t* bytes, int n);
    void PutChars(std::uint8_t* buffer, int n) const;
    void PutCountedChars(std::uint8_t* buffer, int n) const;

protected:
    std::string value_;
    int maximum_;
};

// A StreetTalk name: at most 64 bytes, checked by its rule as it is saved.
class StreetTalkNameParameter : public StringParameter {
public:
    StreetTalkNameParameter() : StringParameter(64) {}
    void ExchangeEdit(DataExchange* dx, int id) override;
};

// Travels as two bytes per character.
class UnicodeParameter : public StringParameter {
public:
    using StringParameter::StringParameter;
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
};

// An NDS context, checked by its rule as it is saved.
class NdsContextParameter : public UnicodeParameter {
public:
    using UnicodeParameter::UnicodeParameter;
    void ExchangeEdit(DataExchange* dx, int id) override;
};

// An IP address, shown and typed as dotted text.
class IpAddressParameter : public Parameter {
public:
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;

    // The address, its dotted text, and the text typed (false when it does not parse).
    IpNetAddress& Address() { return address_; }
    const IpNetAddress& Address() const { return address_; }
    std::string GetText() const;
    bool SetText(std::string_view text) { return address_.Parse(text); }
    void Exchange(DataExchange* dx, int id);

    // The four bytes of the command protocol's records.
    void PutAddress(std::uint8_t* field) const;
    void GetAddress(const std::uint8_t* field);

private:
    IpNetAddress address_;
};

// A MAC address, read from the device and only shown.
class MacAddressParameter : public Parameter {
public:
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
    // The address and its text.
    const snmp::MacAddress& Get() const { return value_; }
    std::string GetText() const { return value_.ToString(); }
    void Exchange(DataExchange* dx, int id);  // shows the address; nothing to save

private:
    snmp::MacAddress value_;
};

// An IPX address (network and node), shown and typed as text.
class NwAddressParameter : public Parameter {
public:
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;

    // The address and its text.
    NwNetAddress& Address() { return address_; }
    const NwNetAddress& Address() const { return address_; }
    std::string GetText() const;
    void Exchange(DataExchange* dx, int id);

private:
    NwNetAddress address_;
};

// An IPX network number, shown and typed as hexadecimal.
class NwNetworkParameter : public Parameter {
public:
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
    virtual void Exchange(DataExchange* dx, int id);
    virtual std::string Format() const;  // eight lower-case hex digits
    // The number.
    std::uint32_t Get() const { return value_; }
    void Set(std::uint32_t v) { value_ = v; }
    // The edit rule: trimmed, lower-cased, at most 8 hex digits; empty keeps the value.
    bool SetText(std::string_view text);

private:
    std::uint32_t value_ = 0;
};

// A device password: its bounds, whether the device has one, and a new text the user typed.
class Password {
public:
    Password(int captionId, int promptId, bool setOnDevice, int minimum, int maximum)
        : minimum_(minimum), maximum_(maximum), setOnDevice_(setOnDevice), promptId_(promptId), captionId_(captionId)
    {}
    virtual ~Password() = default;

    // Refuses, changing nothing, a text whose length is outside the bounds.
    bool Set(std::string_view text);
    // Whether the device has a password, whether one was typed, and the texts and ids of its prompt.
    bool SetOnDevice(bool b)
    {
        setOnDevice_ = b;
        return true;
    }
    bool IsSet() const { return setOnDevice_ || changed_; }
    bool IsChanged() const { return changed_; }
    bool IsSetOnDevice() const { return setOnDevice_; }
    const std::string& GetText() const { return text_; }
    const char* GetStatusText() const { return IsSet() ? "Password is set." : "Password is NOT set."; }
    std::string LoadCaption() const;
    std::string LoadPrompt() const;
    int GetMinimum() const { return minimum_; }
    int GetMaximum() const { return maximum_; }
    int GetCaptionId() const { return captionId_; }
    int GetPromptId() const { return promptId_; }

private:
    int minimum_;
    int maximum_;
    std::string text_;
    bool setOnDevice_;
    bool changed_ = false;
    int promptId_;
    int captionId_;
};

// The rules of a StreetTalk name and an NDS context, for the edits.
bool IsValidStreetTalkName(std::string_view text);
bool IsValidNdsContext(std::string_view text);

}  // namespace quorvel::admin
