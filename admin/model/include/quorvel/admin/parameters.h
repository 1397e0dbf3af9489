// Typed value objects of the print-server settings, the device passwords and the shared
// text operations of the model and the command protocol.
#pragma once

#include "quorvel/admin/net_address.h"
#include "quorvel/snmp/snmp.h"
#include "quorvel/ui/dialog_view.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::ui {
class CDataExchange;
}

namespace quorvel::admin {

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
    static bool PutWideChars(std::string_view text, std::uint8_t* buffer, int bufferBytes);
    static bool SetCount(int& count, int value, int minimum, int maximum);
    // Printer text (HP Roman-8) to the ANSI code page, white space folded to single blanks.
    static void NormalizeText(std::string& text);
};

class Parameter {
public:
    virtual ~Parameter() = default;
    virtual void ToVb(snmp::Vb& vb) const = 0;
    virtual bool FromVb(const snmp::Vb& vb) = 0;
};

class BoolParameter : public Parameter {
public:
    explicit BoolParameter(bool value = false) : value_(value) {}

    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
    virtual void ExchangeCheck(DataExchange* dx, int id);  // ticked is true

    bool Get() const { return value_; }
    bool Set(bool value)
    {
        value_ = value;
        return true;
    }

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

    int GetMinimum() const { return minimum_; }
    int GetMaximum() const { return maximum_; }
    void SetRange(int minimum, int maximum)
    {
        minimum_ = minimum;
        maximum_ = maximum;
    }

    void PutWord(std::uint8_t* field) const;
    bool GetWord(const std::uint8_t* field);
    void PutByte(std::uint8_t* field) const;
    bool GetByte(std::uint8_t byte);

protected:
    int value_;
    int minimum_;
    int maximum_;
};

class ControlParameter : public IntParameter {
public:
    ControlParameter() : IntParameter(0, 0, 4) {}
    // The combo box `id` of the view gets the five texts in place of its items.
    static void FillComboBox(quorvel::ui::DialogView& view, int id);
    static const char* const kTexts[5];
};

class NetwareFrameTypeParameter : public IntParameter {
public:
    NetwareFrameTypeParameter() : IntParameter(0, 0, 4) {}
    static void FillComboBox(quorvel::ui::DialogView& view, int id);
    static const char* const kTexts[5];
};

// How a combo box's text finds its item when loaded: the first item that begins with
// the text (the platform's rule), or only an item equal to it without regard to case.
enum class ComboMatch { kPrefix, kExact };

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
    int GetMaximum() const { return maximum_; }

    bool GetChars(const std::uint8_t* bytes, int n);
    bool GetCountedChars(const std::uint8_t* bytes, int n);
    void PutChars(std::uint8_t* buffer, int n) const;
    void PutCountedChars(std::uint8_t* buffer, int n) const;

protected:
    std::string value_;
    int maximum_;
};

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

class NdsContextParameter : public UnicodeParameter {
public:
    using UnicodeParameter::UnicodeParameter;
    void ExchangeEdit(DataExchange* dx, int id) override;
};

class IpAddressParameter : public Parameter {
public:
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;

    IpNetAddress& Address() { return address_; }
    const IpNetAddress& Address() const { return address_; }
    std::string GetText() const;
    bool SetText(std::string_view text) { return address_.Parse(text); }
    void Exchange(DataExchange* dx, int id);

    void PutAddress(std::uint8_t* field) const;
    void GetAddress(const std::uint8_t* field);

private:
    IpNetAddress address_;
};

class MacAddressParameter : public Parameter {
public:
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
    const snmp::MacAddress& Get() const { return value_; }
    std::string GetText() const { return value_.ToString(); }
    void Exchange(DataExchange* dx, int id);  // shows the address; nothing to save

private:
    snmp::MacAddress value_;
};

class NwAddressParameter : public Parameter {
public:
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;

    NwNetAddress& Address() { return address_; }
    const NwNetAddress& Address() const { return address_; }
    std::string GetText() const;
    void Exchange(DataExchange* dx, int id);

private:
    NwNetAddress address_;
};

class NwNetworkParameter : public Parameter {
public:
    void ToVb(snmp::Vb& vb) const override;
    bool FromVb(const snmp::Vb& vb) override;
    virtual void Exchange(DataExchange* dx, int id);
    virtual std::string Format() const;  // eight lower-case hex digits
    std::uint32_t Get() const { return value_; }
    void Set(std::uint32_t v) { value_ = v; }
    // The edit rule: trimmed, lower-cased, at most 8 hex digits; empty keeps the value.
    bool SetText(std::string_view text);

private:
    std::uint32_t value_ = 0;
};

class Password {
public:
    Password(int captionId, int promptId, bool setOnDevice, int minimum, int maximum)
        : minimum_(minimum), maximum_(maximum), setOnDevice_(setOnDevice), promptId_(promptId), captionId_(captionId)
    {}
    virtual ~Password() = default;

    // Refuses, changing nothing, a text whose length is outside the bounds.
    bool Set(std::string_view text);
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

bool IsValidStreetTalkName(std::string_view text);
bool IsValidNdsContext(std::string_view text);

}  // namespace quorvel::admin
