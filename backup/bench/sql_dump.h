// Generator of a MySQL-style dump of the reminder service's tables, the kind of
// text a backup archives; deterministic for a given seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vellamont {
namespace bench {

// Produces the dump statement by statement (each a few KiB to a few tens of
// KiB), so that dumps of hundreds of MiB can be written without holding them.
// Names, towns and words come from small lists, numbers, dates and e-mail
// addresses vary: gzip -6 packs the text about five to one, like a real dump.
class SqlDumpGenerator {
public:
    explicit SqlDumpGenerator(uint64_t seed = 20240315) : state_(seed) {}

    // Appends the next statement (with its line break) to `out`.
    void Next(std::string& out) {
        if (statement_ == 0) {
            out += "-- MySQL dump 10.13  Distrib 8.0.36, for Linux (x86_64)\n"
                   "--\n-- Host: localhost    Database: upominky\n"
                   "-- ------------------------------------------------------\n"
                   "/*!40101 SET NAMES utf8mb4 */;\n"
                   "SET FOREIGN_KEY_CHECKS=0;\n\n";
        }
        switch (statement_++ % 4) {
            case 0: Users(out); break;
            case 1:
            case 2: Reminders(out); break;
            default: Payments(out); break;
        }
    }

    // The first `bytes` bytes of a dump (cut inside a statement if need be).
    static std::string Text(size_t bytes, uint64_t seed = 20240315) {
        SqlDumpGenerator generator(seed);
        std::string text;
        text.reserve(bytes + 65536);
        while (text.size() < bytes) generator.Next(text);
        text.resize(bytes);
        return text;
    }

private:
    static constexpr const char* kFirstNames[] = {
        "Jan", "Petr", "Jiří", "Josef", "Pavel", "Martin", "Tomáš", "Jaroslav", "Miroslav",
        "Zdeněk", "Václav", "Michal", "František", "Jakub", "Lukáš", "Marie", "Jana", "Eva",
        "Hana", "Anna", "Lenka", "Kateřina", "Lucie", "Věra", "Alena", "Petra", "Veronika",
        "Jaroslava", "Tereza", "Martina", "Zuzana", "Markéta", "Šárka", "Božena", "Růžena"};
    static constexpr const char* kLastNames[] = {
        "Novák", "Svoboda", "Novotný", "Dvořák", "Černý", "Procházka", "Kučera", "Veselý",
        "Horák", "Němec", "Marek", "Pospíšil", "Pokorný", "Hájek", "Král", "Jelínek", "Růžička",
        "Beneš", "Fiala", "Sedláček", "Doležal", "Zeman", "Kolář", "Navrátil", "Čermák",
        "Vaněk", "Urban", "Blažek", "Kříž", "Kovář", "Bartoš", "Vlček", "Polák", "Musil",
        "Kopecký", "Šimek", "Konečný", "Malý", "Holub", "Štěpánek", "Kadlec", "Dostál"};
    static constexpr const char* kAsciiLastNames[] = {
        "novak", "svoboda", "novotny", "dvorak", "cerny", "prochazka", "kucera", "vesely",
        "horak", "nemec", "marek", "pospisil", "pokorny", "hajek", "kral", "jelinek"};
    static constexpr const char* kTowns[] = {
        "Praha", "Brno", "Ostrava", "Plzeň", "Liberec", "Olomouc", "České Budějovice",
        "Hradec Králové", "Ústí nad Labem", "Pardubice", "Zlín", "Havířov", "Kladno", "Most",
        "Opava", "Frýdek-Místek", "Karviná", "Jihlava", "Teplice", "Děčín", "Karlovy Vary",
        "Chomutov", "Jablonec nad Nisou", "Mladá Boleslav", "Prostějov", "Přerov", "Třebíč"};
    static constexpr const char* kDomains[] = {"seznam.cz", "email.cz", "gmail.com",
                                               "centrum.cz", "volny.cz", "post.cz",
                                               "atlas.cz", "firma.cz", "outlook.com"};
    static constexpr const char* kWords[] = {
        "zaplatit", "fakturu", "za", "elektřinu", "plyn", "vodu", "nájem", "pojištění",
        "vozidla", "domácnosti", "prodloužit", "technickou", "kontrolu", "auta", "objednat",
        "se", "k", "zubaři", "lékaři", "očkování", "psa", "narozeniny", "babičky", "dědečka",
        "výročí", "svatby", "vrátit", "knihy", "do", "knihovny", "zkontrolovat", "kotel",
        "vyměnit", "filtr", "podat", "daňové", "přiznání", "zaplatit", "silniční", "daň",
        "obnovit", "předplatné", "časopisu", "servis", "kola", "přezout", "pneumatiky",
        "revize", "komínu", "schůze", "výboru", "SVJ", "odečet", "měřidel", "termín",
        "splátky", "úvěru", "hypotéky", "leasingu", "poplatek", "za", "odpad", "známka",
        "dálniční", "platnost", "pasu", "občanského", "průkazu", "řidičského", "a", "na",
        "v", "ve", "s", "od", "nejpozději", "do", "konce", "měsíce", "týdne", "pondělí",
        "úterý", "středa", "čtvrtek", "pátek", "Kč", "č.", "smlouvy", "variabilní", "symbol"};
    static constexpr const char* kStates[] = {"'aktivni'", "'aktivni'", "'aktivni'",
                                              "'odeslana'", "'splnena'", "'zrusena'"};

    template <typename T, size_t N>
    const char* Pick(T (&list)[N]) {
        return list[Below(N)];
    }

    uint64_t Random() {  // splitmix64
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t n) { return Random() % n; }

    void Number(std::string& out, uint64_t value) { out += std::to_string(value); }

    // Dates cluster around a day that moves slowly through the dump, as rows
    // inserted over the years do.
    void Date(std::string& out, bool withTime) {
        char buffer[32];
        if (Below(64) == 0) ++day_;
        const uint64_t dayNumber = day_ + Below(12);
        const int year = 2015 + static_cast<int>((dayNumber / 336) % 11);
        const int month = 1 + static_cast<int>((dayNumber / 28) % 12);
        const int day = 1 + static_cast<int>(dayNumber % 28);
        if (withTime) {
            // Two times in three are set by hand to a whole quarter of an hour.
            const bool manual = Below(3) != 0;
            std::snprintf(buffer, sizeof buffer, "'%04d-%02d-%02d %02d:%02d:%02d'", year, month,
                          day, static_cast<int>(manual ? 7 + Below(12) : Below(24)),
                          static_cast<int>(manual ? 15 * Below(4) : Below(60)),
                          static_cast<int>(manual ? 0 : Below(60)));
        } else {
            std::snprintf(buffer, sizeof buffer, "'%04d-%02d-%02d'", year, month, day);
        }
        out += buffer;
    }

    void Amount(std::string& out) {
        static constexpr const char* kUsual[] = {"100.00", "150.00", "200.00", "250.00",
                                                 "299.00", "500.00", "990.00", "1200.00",
                                                 "1500.00", "2500.00", "4990.00", "12000.00"};
        if (Below(10) < 8) {
            out += Pick(kUsual);
            return;
        }
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%u.%02u", static_cast<unsigned>(Below(25000)),
                      static_cast<unsigned>(Below(100)));
        out += buffer;
    }

    // Reminder texts repeat: people keep the same few reminders, so most
    // texts come from a pool, the common ones far more often than the rest.
    void Sentence(std::string& out, int words) {
        if (phrases_.empty()) {
            for (int i = 0; i < 200; ++i) {
                std::string phrase;
                const int count = 2 + static_cast<int>(Below(8));
                for (int w = 0; w < count; ++w) {
                    if (w > 0) phrase += ' ';
                    phrase += Pick(kWords);
                }
                phrases_.push_back(phrase);
            }
        }
        out += '\'';
        if (Below(24) == 0) {
            for (int i = 0; i < words; ++i) {
                if (i > 0) out += ' ';
                out += Pick(kWords);
            }
        } else {
            out += phrases_[Below(Below(phrases_.size()) + 1)];
        }
        if (Below(8) == 0) {
            out += " č. ";
            Number(out, Below(100000));
        }
        out += '\'';
    }

    void Users(std::string& out) {
        out += "INSERT INTO `uzivatele` VALUES ";
        for (int row = 0; row < 120; ++row) {
            out += row == 0 ? "(" : ",(";
            Number(out, ++userId_);
            out += ",'";
            out += Pick(kFirstNames);
            out += "','";
            out += Pick(kLastNames);
            out += "','";
            out += Pick(kAsciiLastNames);
            Number(out, Below(100));
            out += '@';
            out += Pick(kDomains);
            if (Below(2) == 0) {
                out += "',NULL,'";
            } else {
                out += "','+420";
                Number(out, 600000000 + Below(200000000));
                out += "','";
            }
            out += Pick(kTowns);
            out += "',";
            Date(out, true);
            out += Below(5) == 0 ? ",0)" : ",1)";
        }
        out += ";\n";
    }

    void Reminders(std::string& out) {
        out += "INSERT INTO `upominky` VALUES ";
        for (int row = 0; row < 150; ++row) {
            out += row == 0 ? "(" : ",(";
            Number(out, ++reminderId_);
            out += ',';
            Number(out, 1 + Below(userId_ + 1));
            out += ',';
            Date(out, false);
            out += ',';
            Sentence(out, 3 + static_cast<int>(Below(9)));
            out += ',';
            Amount(out);
            out += ',';
            out += Pick(kStates);
            out += ',';
            Date(out, true);
            out += ')';
        }
        out += ";\n";
    }

    void Payments(std::string& out) {
        out += "INSERT INTO `platby` VALUES ";
        for (int row = 0; row < 150; ++row) {
            out += row == 0 ? "(" : ",(";
            Number(out, ++paymentId_);
            out += ',';
            Number(out, 1 + Below(userId_ + 1));
            out += ',';
            Amount(out);
            out += ",'";
            Number(out, 2015000000 + (paymentId_ % 11) * 1000000 + Below(userId_ + 1));
            out += "',";
            Date(out, true);
            out += ',';
            if (Below(2) == 0) {
                out += "NULL";
            } else {
                Sentence(out, 2 + static_cast<int>(Below(4)));
            }
            out += ')';
        }
        out += ";\n";
    }

    uint64_t state_;
    uint64_t statement_ = 0;
    uint64_t userId_ = 0;
    uint64_t reminderId_ = 0;
    uint64_t paymentId_ = 0;
    uint64_t day_ = 0;
    std::vector<std::string> phrases_;
};

}  // namespace bench
}  // namespace vellamont
