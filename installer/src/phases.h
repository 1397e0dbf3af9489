// The setup as a chain of phases: each phase message runs one phase on the
// background window, and each phase ends by posting exactly one more (the
// copy engine posts the finish itself when it aborts).
#pragma once

#include "setup_state.h"

namespace quorvel::installer {

// The five phases, behind one interface so a test can run the machine with
// phases of its own.
class Phases {
public:
    virtual ~Phases() = default;
    virtual void Driver() = 0;
    virtual void Demo() = 0;
    virtual void Fonts() = 0;
    virtual void Interactive() = 0;
    virtual void Finish() = 0;
};

class SetupPhases : public Phases {
public:
    explicit SetupPhases(Installer& in) : in_(in) {}
    void Driver() override;
    void Demo() override;
    void Fonts() override;
    void Interactive() override;
    void Finish() override;

    // The steps the driver phase is made of (each posts what it posts).
    void NoDriverRun();
    void Uninstall();
    // Closes the background window (the run's end).
    virtual void CloseWindow();

protected:
    // The driver phase's steps; false when a step has posted the next phase.
    // The printer script copied and read, the language chosen.
    bool ReadPrinterScript(bool companion);
    // The models chosen, their file table built and a free printer name found.
    bool ChooseModels(bool companion);
    // The driver's files copied and the printer registered, its groups made.
    void CopyDriver(bool companion);
    // Posts `phase`; false, for a step that ends there.
    bool Posted(UINT phase);

    Installer& in_;
    bool groupsWanted_ = false;
};

inline constexpr const char* kBiDiAtom = "bi-di.386";
inline constexpr const char* kNoDriverIni = "quensy.ini";

}  // namespace quorvel::installer
