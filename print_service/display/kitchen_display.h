// Starts the kitchen display beside the service, when its settings switch it on.
//
// The server runs on a thread of its own with its own database connection, so a slow
// database or many screens never hold up the windows. Problems with the settings, the
// address it listens on, or why it cannot listen go to standard error, one line each;
// the service goes on whatever happens here.
#pragma once

#include <QString>

#include <memory>

namespace cookhub {

class CookhubService;
class DisplayThread;

class KitchenDisplay {
  public:
    explicit KitchenDisplay(std::unique_ptr<DisplayThread> thread);
    ~KitchenDisplay();  // stops the server and its thread
    KitchenDisplay(const KitchenDisplay&) = delete;
    KitchenDisplay& operator=(const KitchenDisplay&) = delete;

    // The stations' list with the key ("http://127.0.0.1:8686/?key=...").
    QString address() const;

  private:
    std::unique_ptr<DisplayThread> thread_;
};

// Null when the display is off or cannot listen. Call on the service's thread after
// its connections are opened (the display's own connection follows MainConnection's
// database; it opens again when that was not open yet).
std::unique_ptr<KitchenDisplay> startKitchenDisplay(CookhubService& service);

}  // namespace cookhub
