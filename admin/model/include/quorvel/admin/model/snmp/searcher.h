// The broadcast search for print servers, and the logic of its "Searching" dialog.
#pragma once

#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/net/asyncsocket.h"
#include "quorvel/admin/model/snmp/snmp.h"
#include "quorvel/ui/dialog_view.h"

#include <memory>
#include <string>

namespace quorvel::admin {

// The search's datagram socket: one broadcast GET, and the answers judged into the document.
class Searcher : public net::CAsyncSocket {
public:
    // Room for every server's answer to one broadcast; asked for, not required.
    static constexpr int kReceiveBuffer = 1 << 20;

    Searcher(int family, TelvarDoc& doc);
    ~Searcher() override;

    // Opens the socket and sends the first broadcast; Broadcast sends it again.
    bool Start();
    bool Broadcast();
    void SetError(std::string text) { lastError_ = std::move(text); }
    void Close() override;

    // The last error, the servers found so far, whether the socket closed, and the GET sent.
    const std::string& GetLastError() const { return lastError_; }
    int GetFoundCount() const { return found_; }
    bool IsClosed() const { return closed_; }
    const snmp::SnmpMessage& GetRequest() const { return request_; }

    // One received answer; dropped silently unless it passes every filter.
    void Judge(const std::uint8_t* data, std::size_t length, const void* source, int sourceLength);

protected:
    void OnReceive(int errorCode) override;

private:
    int family_;
    TelvarDoc& doc_;
    int found_ = 0;
    std::unique_ptr<NetAddress> address_;
    snmp::SnmpMessage request_;
    std::string lastError_ = "Unspecified error.";
    bool closed_ = false;
};

// The "Searching" dialog's logic: its timer, status and counts over one Searcher.
class Searching {
public:
    // The timer and the template's controls.
    enum : int { kTimer = 1, kStatus = 1016, kProgress = 1001, kFound = 1002, kUnconfigured = 1003 };

    // Takes Timeout and RepeatBroadcast from the settings now. The view shows
    // the status, the progress of the search time and the two counts.
    Searching(ui::DialogView& view, int family, TelvarDoc& doc);

    // The dialog's events.
    bool OnInitDialog();
    void OnTimer(int id);
    // Stop Searching is OK; any other close is a cancel.
    void OnStop() { view_.EndDialog(ui::IDOK); }
    void OnClose() { view_.EndDialog(ui::IDCANCEL); }
    void OnWindowEnd();

    // The status shown, the seconds passed, and the search.
    const std::string& GetStatusText() const { return status_; }
    int GetTicks() const { return ticks_; }
    Searcher& GetSearcher() { return searcher_; }

private:
    ui::DialogView& view_;
    TelvarDoc& doc_;
    int searchTime_;
    bool repeat_;
    std::string status_;
    int timer_ = 0;
    int ticks_ = 0;
    Searcher searcher_;
};

}  // namespace quorvel::admin
