#pragma once

#include "settings/rsStreamData.h"

#include <string>
#include <vector>

enum TrsIniCompactOption { coHexStr };
using TrsIniCompactOptions = TSet<TrsIniCompactOption>;

// The settings-store backend that keeps a store as INI-style text in the ANSI code page: one
// block per section, one "name=value" line per key, the value's kind told by its text.
class TrsIniData : public TrsStreamData {
public:
    explicit TrsIniData(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TrsIniData"; }

    // Lines written around the generated text; the body goes where the line "%BODY%" stands.
    const std::vector<std::string>& Template() const { return FTemplate; }
    void SetTemplate(const std::vector<std::string>& Value) { FTemplate = Value; }
    // Whether the template belongs in a stored configuration (it differs from the default).
    bool TemplateStored() const;

    TrsIniCompactOptions CompactOptions() const { return FCompactOptions; }
    void SetCompactOptions(TrsIniCompactOptions Value) { FCompactOptions = Value; }
    bool FixedDateTimeFormat() const { return FFixedDateTimeFormat; }
    void SetFixedDateTimeFormat(bool Value) { FFixedDateTimeFormat = Value; }

    // Besides those of the file backend: Template (its lines, each ended by CR LF, only when it
    // differs from the default), CompactOptions and FixedDateTimeFormat.
    void GetPublishedProperties(std::vector<TPublishedValue>& List) const override;
    bool SetPublishedProperty(const std::string& Name, const TVariant& Value) override;

protected:
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

private:
    friend class TrsIniLoader;
    void ProgressStart(int Total) {
        FTotal = Total;
        FDone = 0;
    }
    void ProgressStep() {
        ++FDone;
        DoProgress();
    }
    std::vector<std::string> FTemplate{"%BODY%"};
    TrsIniCompactOptions FCompactOptions;
    bool FFixedDateTimeFormat = false;
};
