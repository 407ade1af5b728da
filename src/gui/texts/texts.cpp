/*
 * Keeps the interface's fixed texts as one table of Turkish–English pairs, where a pair's position
 * in the table is its text id. `ui_text` returns one half of the pair, chosen by the language. The
 * table is a compile-time constant built from string literals, so a lookup never allocates and can
 * run on every repaint. An id past the table's end stops the program through `sys::fatal` instead
 * of reading outside the array.
 */
#include "gui/texts/texts.h"

#include <array>

#include "sys/fatal.h"

namespace texts {

namespace {

// One row of the table. Both views refer to string literals, which live for the whole program, so
// a view returned by `ui_text` may be kept after the call.
struct TextPair {
  std::string_view turkish;
  std::string_view english;
};

// The array index is the id, and the trailing numbers only restate it. Other code passes these ids
// as bare numbers (the dialog footers use 24, 68, 71 and others), so inserting or removing a pair
// shifts every later id and changes what those places show. If fewer pairs were written than
// `UI_TEXT_COUNT`, the remaining slots would be empty views, not a compile error. Ids may share
// one language's text, as 84 and 85 do in Turkish, so the ids, not the strings, tell texts apart.
constexpr std::array<TextPair, UI_TEXT_COUNT> UI_TEXTS = {{
    {"Sıra beyazda", "White to move"},  // 0
    {"Sıra siyahta", "Black to move"},  // 1
    {"Beyaz kazandı", "White wins"},  // 2
    {"Siyah kazandı", "Black wins"},  // 3
    {"Berabere", "Draw"},  // 4
    {"mat", "checkmate"},  // 5
    {"pat", "stalemate"},  // 6
    {"yetersiz malzeme", "insufficient material"},  // 7
    {"elli hamle kuralı", "fifty-move rule"},  // 8
    {"üç kez tekrar", "threefold repetition"},  // 9
    {"şah", "check"},  // 10
    {"süre", "on time"},  // 11
    {"terk", "resignation"},  // 12
    {"yasadışı hamle", "illegal move"},  // 13
    {"motor yanıt vermiyor", "the engine stopped responding"},  // 14
    {"Beyaz", "White"},  // 15
    {"Siyah", "Black"},  // 16
    {"İnsan", "Human"},  // 17
    {"düşünüyor…", "thinking…"},  // 18
    {"derinlik", "depth"},  // 19
    {"Süresiz", "Untimed"},  // 20
    {"Yeni oyun", "New game"},  // 21
    {"Geri al", "Undo"},  // 22
    {"Çevir", "Flip"},  // 23
    {"Motor ekle…", "Add engine…"},  // 24
    {"yerleşik", "built-in"},  // 25
    {"temel", "baseline"},  // 26
    {"Dil", "Language"},  // 27
    {"Türkçe", "English"},  // 28
    {"Ayarlar…", "Settings…"},  // 29
    {"Tahta renkleri", "Board colours"},  // 30
    {"Ahşap", "Wood"},  // 31
    {"Yeşil", "Green"},  // 32
    {"Mavi", "Blue"},  // 33
    {"Gri", "Grey"},  // 34
    {"Kısayollar", "Shortcuts"},  // 35
    {"Açılışta güncelleme denetle", "Check for updates at startup"},  // 36
    {"Güncellemeler", "Updates"},  // 37
    {"Şimdi denetle", "Check now"},  // 38
    {"Denetleniyor…", "Checking…"},  // 39
    {"Güncel", "Up to date"},  // 40
    {"Yeni sürüm", "New version"},  // 41
    {"bu derlemede yok", "not in this build"},  // 42
    {"Denetlenemedi", "Check failed"},  // 43
    {"Kurulu sürüm", "Installed version"},  // 44
    {"İndiriliyor…", "Downloading…"},  // 45
    {"Şimdi güncelle", "Update now"},  // 46
    {"Sonra", "Later"},  // 47
    {"Bu sürümü atla", "Skip this version"},  // 48
    {"Güncelleme yapılamadı; program şimdiki sürümüyle çalışmayı sürdürüyor.", "The update could not be installed; the program keeps running its current version."},  // 49
    {"İndirme bitince program yeniden başlar.", "The program restarts when the download finishes."},  // 50
    {"Program güncellendi: sürüm", "The program was updated to version"},  // 51
    {"sürümü açılamadı; önceki sürüme dönüldü.", "could not start; the previous version was restored."},  // 52
    {"Oyunu PGN olarak kopyala", "Copy the game as PGN"},  // 53
    {"Konumu FEN olarak kopyala", "Copy the position as FEN"},  // 54
    {"FEN ya da PGN yapıştır", "Paste a FEN or a PGN"},  // 55
    {"Beyazın / siyahın oyuncusunu değiştir", "Change White's / Black's player"},  // 56
    {"Analizde önceki / sonraki hamle", "Previous / next move (analysis)"},  // 57
    {"Analizde oyunun başı / sonu", "Start / end of the game (analysis)"},  // 58
    {"Tahtayı çevir", "Flip the board"},  // 59
    {"Açık pencereyi onayla", "Confirm the open dialog"},  // 60
    {"Açık pencereyi kapat", "Close the open dialog"},  // 61
    // Engine programs on Linux have no suffix: the filter shows executable files.
    {"Motorlar (çalıştırılabilir dosyalar)", "Engines (executable files)"},  // 62
    {"Bütün dosyalar", "All files"},  // 63
    {"Motorlar…", "Engines…"},  // 64
    {"Motorlar", "Engines"},  // 65
    {"Ayarlar", "Settings"},  // 66
    {"Sil", "Remove"},  // 67
    {"Kapat", "Close"},  // 68
    {"Varsayılanlar", "Defaults"},  // 69
    {"Tamam", "OK"},  // 70
    {"Vazgeç", "Cancel"},  // 71
    {"Henüz motor eklenmedi.", "No engines have been added yet."},  // 72
    {"Motor başlatılıyor…", "Starting the engine…"},  // 73
    {"Bu motor ayar bildirmiyor.", "This engine reports no settings."},  // 74
    {"açık", "on"},  // 75
    {"kapalı", "off"},  // 76
    {"Analiz", "Analysis"},  // 77
    {"Oyuna dön", "Back to play"},  // 78
    {"Satır", "Lines"},  // 79
    {"Geri", "Back"},  // 80
    {"Analiz için bir UCI motoru ekleyin (Motorlar…).", "Add a UCI engine to analyse (Engines…)."},  // 81
    {"PGN aç…", "Open PGN…"},  // 82
    {"Kaydet…", "Save…"},  // 83
    {"Konum kur", "Set up"},  // 84
    {"Konum kur", "Set up a position"},  // 85
    {"Silgi", "Eraser"},  // 86
    {"Geçerken alma", "En passant"},  // 87
    {"Tahtayı boşalt", "Clear board"},  // 88
    {"Başlangıç konumu", "Start position"},  // 89
    {"Oyunlar", "Games"},  // 90
    {"Dosyada oyun yok.", "The file contains no games."},  // 91
    {"Panodaki metin FEN ya da PGN değil.", "The clipboard holds neither a FEN nor a PGN."},  // 92
    {"PGN dosyaları (*.pgn)", "PGN files (*.pgn)"},  // 93
    {"Her renkten tam bir şah olmalı.", "Each side needs exactly one king."},  // 94
    {"İlk ve son yatayda piyon olamaz.", "Pawns cannot stand on the first or last rank."},  // 95
    {"Sırası olmayan taraf şah altında olamaz.", "The side not to move cannot be in check."},  // 96
    {"Konum geçerli değil.", "The position is not valid."},  // 97
    {"Maç…", "Match…"},  // 98
    {"Maç kur", "Set up a match"},  // 99
    {"Birinci motor", "First engine"},  // 100
    {"İkinci motor", "Second engine"},  // 101
    {"Zaman denetimi", "Time control"},  // 102
    {"Tur sayısı", "Rounds"},  // 103
    {"Eşzamanlı oyun", "Games at once"},  // 104
    {"SPRT sınırları", "SPRT bounds"},  // 105
    {"Açılış kitabı", "Opening book"},  // 106
    {"Hakem kararları", "Adjudication"},  // 107
    {"yok", "none"},  // 108
    {"oyun", "games"},  // 109
    {"Başlat", "Start"},  // 110
    {"Durdur", "Stop"},  // 111
    {"Gizle", "Hide"},  // 112
    {"İzlenen", "Watching"},  // 113
    {"Maç sürüyor", "Match in progress"},  // 114
    {"Maç bitti", "Match finished"},  // 115
    {"H1 kabul edildi: birinci motor daha güçlü", "H1 accepted: the first engine is stronger"},  // 116
    {"H0 kabul edildi: kazanç gösterilemedi", "H0 accepted: no gain shown"},  // 117
    {"Açılış kitapları (*.epd, *.pgn)", "Opening books (*.epd, *.pgn)"},  // 118
    {"Maç için önce bir motor ekleyin (Motorlar…).", "Add an engine first to play a match (Engines…)."},  // 119
}};

}  // namespace

// Picks the pair by id, then the half by the language. For example, `ui_text(Language::English,
// 28)` returns "English" and the Turkish call returns "Türkçe", so that row names the language in
// use.
std::string_view ui_text(Language language, UiText id) {
  // Checked before indexing because `std::array::operator[]` has no bounds check, and `UiText` is
  // a byte, so ids 120 to 255 can arrive here.
  if (id >= UI_TEXT_COUNT) sys::fatal("assertion failed: interface text id below 120");
  // Bound by reference into the constant table, so no string is copied.
  const TextPair& pair = UI_TEXTS[id];
  // A language byte of 2, which matches neither enumerator, has bit 0 clear and reads as Turkish;
  // 3 reads as English.
  return (static_cast<uint8_t>(language) & 1) ? pair.english : pair.turkish;
}

}  // namespace texts
