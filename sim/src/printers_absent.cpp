// Built when the printer personality is not part of this tree.
#include "printers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace psim {

std::unique_ptr<PrinterSet> LoadPrinters(const std::string& profilePath, std::string& error)
{
    QFile file(QString::fromStdString(profilePath));
    if (file.open(QIODevice::ReadOnly) &&
        QJsonDocument::fromJson(file.readAll()).object().contains(QLatin1String("printers")))
        error = "this psim was built without the printer personality, so it cannot play \"printers\"";
    return nullptr;
}

}  // namespace psim
