#include "refservice/Languages.h"

#include "refservice/Text.h"

namespace tw::refservice {

namespace {

const LanguageTexts kLanguages[] = {
    {"en",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
      "November", "December"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
     "Previous month",
     "Next month",
     "Month",
     "List",
     "All day",
     "No events this month.",
     "Close",
     "1 event",
     "%d events",
     "from %s",
     "until %s",
     "continued",
     "Times in %s",
     "Show in my time zone",
     "Show in the calendar's time zone",
     "%d events not shown"},
    {"fr",
     {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre",
      "novembre", "décembre"},
     {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
     {"dim", "lun", "mar", "mer", "jeu", "ven", "sam"},
     "Mois précédent",
     "Mois suivant",
     "Mois",
     "Liste",
     "Toute la journée",
     "Aucun événement ce mois-ci.",
     "Fermer",
     "1 événement",
     "%d événements",
     "dès %s",
     "jusqu'à %s",
     "suite",
     "Heures\u00a0: %s",
     "Afficher dans mon fuseau horaire",
     "Afficher dans le fuseau du calendrier",
     "%d événements non affichés"},
    {"de",
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
      "November", "Dezember"},
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
     "Voriger Monat",
     "Nächster Monat",
     "Monat",
     "Liste",
     "Ganztägig",
     "Keine Termine in diesem Monat.",
     "Schließen",
     "1 Termin",
     "%d Termine",
     "ab %s",
     "bis %s",
     "Fortsetzung",
     "Zeiten in %s",
     "In meiner Zeitzone zeigen",
     "In der Zeitzone des Kalenders zeigen",
     "%d Termine nicht angezeigt"},
    {"es",
     {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre",
      "noviembre", "diciembre"},
     {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
     {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"},
     "Mes anterior",
     "Mes siguiente",
     "Mes",
     "Lista",
     "Todo el día",
     "No hay eventos este mes.",
     "Cerrar",
     "1 evento",
     "%d eventos",
     "desde las %s",
     "hasta las %s",
     "continúa",
     "Horas en %s",
     "Mostrar en mi zona horaria",
     "Mostrar en la zona del calendario",
     "%d eventos no mostrados"},
    {"it",
     {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre",
      "ottobre", "novembre", "dicembre"},
     {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
     {"dom", "lun", "mar", "mer", "gio", "ven", "sab"},
     "Mese precedente",
     "Mese successivo",
     "Mese",
     "Elenco",
     "Tutto il giorno",
     "Nessun evento questo mese.",
     "Chiudi",
     "1 evento",
     "%d eventi",
     "dalle %s",
     "fino alle %s",
     "continua",
     "Orari in %s",
     "Mostra nel mio fuso orario",
     "Mostra nel fuso del calendario",
     "%d eventi non mostrati"},
    {"nl",
     {"januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september", "oktober",
      "november", "december"},
     {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"},
     {"zo", "ma", "di", "wo", "do", "vr", "za"},
     "Vorige maand",
     "Volgende maand",
     "Maand",
     "Lijst",
     "Hele dag",
     "Geen activiteiten deze maand.",
     "Sluiten",
     "1 activiteit",
     "%d activiteiten",
     "vanaf %s",
     "tot %s",
     "vervolg",
     "Tijden in %s",
     "Toon in mijn tijdzone",
     "Toon in de tijdzone van de agenda",
     "%d activiteiten niet getoond"},
};

struct Alias
{
    const char* name;
    const char* code;
};

// Names are in lower case because they are compared with the lowered value; spellings with and
// without an accent each need their own entry. Every code used here must exist in kLanguages.
const Alias kAliases[] = {
    {"english", "en"},  {"french", "fr"},  {"francais", "fr"},   {"français", "fr"}, {"german", "de"},
    {"deutsch", "de"},  {"spanish", "es"}, {"espanol", "es"},    {"español", "es"},  {"italian", "it"},
    {"italiano", "it"}, {"dutch", "nl"},   {"nederlands", "nl"},
};

} // namespace

const LanguageTexts& languageTexts(std::string_view value)
{
    std::string lower = lowerAscii(value);
    for (const auto& alias : kAliases)
        if (lower == alias.name)
            lower = alias.code;
    // Cuts only after two letters and a separator: "fr_ca" becomes "fr", while "fra" stays whole,
    // matches nothing and ends as English. The size test comes first so that lower[2] is read only
    // where it exists.
    if (lower.size() >= 2 && (lower.size() == 2 || lower[2] == '_' || lower[2] == '-'))
        lower.resize(2);
    for (const auto& language : kLanguages)
        if (lower == language.code)
            return language;
    // An empty value matches no code and ends here too, so callers get a usable set in every case.
    return kLanguages[0];
}

} // namespace tw::refservice
