#!/usr/bin/env python3
"""Generate Class/Category/PinyinTable.inc, the GB 2312 syllable table.

Reads the Unihan readings shipped by Debian's unicode-data package and maps every
GB 2312 code (row * 100 + cell) to one toneless upper-case syllable (u-umlaut is
written U).

Level 1 (rows 16-55) is ordered by pinyin, so it becomes a list of consecutive
ranges, one per syllable.  Each character is given a reading it really has such
that the syllables never go backwards; the few boundary characters whose
readings fit both neighbouring ranges are settled by LEVEL1_FILED_UNDER.

Level 2 (rows 56-87) is ordered by radical: each character gets its most common
reading (frequency list first, then the customary reading, checked against the
2013 standard list).  Strokes and radical forms that only occur inside other
characters get no entry.

Usage: scripts/gen_pinyin_table.py [UNIHAN_READINGS] > Class/Category/PinyinTable.inc
"""
import bz2
import collections
import re
import sys
import unicodedata

READINGS = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/unicode/Unihan_Readings.txt.bz2'

# Level-1 characters sitting on a range boundary with a reading on each side:
# the reading under which the standard files them.
LEVEL1_FILED_UNDER = {
    '大': 'da', '都': 'du', '劲': 'jin', '拎': 'lin', '聘': 'pin', '剖': 'pou', '肉': 'rou',
}

# Level-2 characters that are strokes or radical forms used only inside other
# characters: they are not names or words and get no entry.
LEVEL2_NO_ENTRY = set('丨丿丶亅乛刂亻讠阝艹扌犭饣忄丬氵辶纟攵灬礻肀钅衤')

EXPECTED_LEVEL1_RANGES = 395


def load_readings(path):
    table = collections.defaultdict(dict)
    opener = bz2.open if path.endswith('.bz2') else open
    with opener(path, 'rt', encoding='utf-8') as f:
        for line in f:
            if not line.startswith('U+'):
                continue
            cp, field, value = line.rstrip('\n').split('\t')
            table[int(cp[2:], 16)][field] = value
    return table


def toneless(reading):
    """'lǜ' -> 'lv', 'Zhāng' -> 'zhang'."""
    s = unicodedata.normalize('NFD', reading.lower())
    s = s.replace('u\u0308', 'v')
    return ''.join(c for c in s if not unicodedata.combining(c))


def field_readings(entry, field):
    value = entry.get(field, '')
    if field == 'kHanyuPinlu':
        pairs = re.findall(r'([^\s(]+)\((\d+)\)', value)
        pairs.sort(key=lambda p: -int(p[1]))  # stable: first of equal counts wins
        return [toneless(r) for r, _ in pairs]
    out = []
    for item in value.split():
        for r in item.split(':')[-1].split(','):
            out.append(toneless(r))
    return out


def all_readings(entry):
    out = []
    for field in ('kMandarin', 'kHanyuPinlu', 'kHanyuPinyin', 'kXHC1983', 'kTGHZ2013'):
        for r in field_readings(entry, field):
            if r and r not in out:
                out.append(r)
    return out


def common_reading(entry):
    pinlu = field_readings(entry, 'kHanyuPinlu')
    if pinlu:
        return pinlu[0]
    mandarin = field_readings(entry, 'kMandarin')
    standard = field_readings(entry, 'kTGHZ2013')
    if mandarin and (not standard or mandarin[0] in standard):
        return mandarin[0]
    for field in ('kTGHZ2013', 'kXHC1983', 'kHanyuPinyin'):
        r = field_readings(entry, field)
        if r:
            return r[0]
    return ''


def order_key(syllable):
    # Pinyin order: u-umlaut sorts as u, after the plain u of the same spelling.
    return (syllable.replace('v', 'u'), 'v' in syllable)


def gb2312_chars(first_row, last_row):
    for row in range(first_row, last_row + 1):
        for cell in range(1, 95):
            try:
                ch = bytes([row + 160, cell + 160]).decode('gb2312')
            except UnicodeDecodeError:
                continue
            yield row * 100 + cell, ch


def output_form(syllable):
    return syllable.replace('v', 'u').upper()


def level1(readings):
    chars = list(gb2312_chars(16, 55))
    current = None
    assigned = []
    for code, ch in chars:
        options = all_readings(readings.get(ord(ch), {}))
        if ch in LEVEL1_FILED_UNDER:
            choice = LEVEL1_FILED_UNDER[ch]
            assert choice in options, (ch, options)
        elif current in options:
            choice = current
        else:
            later = sorted((r for r in options if current is None or order_key(r) > order_key(current)),
                           key=order_key)
            if not later:
                sys.exit(f'no reading of {ch} ({code}) fits after {current}: {options}')
            choice = later[0]
        if current is not None and order_key(choice) < order_key(current):
            sys.exit(f'{ch} ({code}) filed under {choice} goes back from {current}')
        current = choice
        assigned.append((code, output_form(choice)))
    ranges = []
    for code, syl in assigned:
        if ranges and ranges[-1][2] == syl:
            ranges[-1][1] = code
        else:
            ranges.append([code, code, syl])
    if len(ranges) != EXPECTED_LEVEL1_RANGES:
        sys.exit(f'{len(ranges)} level-1 ranges, expected {EXPECTED_LEVEL1_RANGES}')
    return ranges


def level2(readings):
    out = {}
    for code, ch in gb2312_chars(56, 87):
        if ch in LEVEL2_NO_ENTRY:
            continue
        r = common_reading(readings.get(ord(ch), {}))
        if r:
            if not re.fullmatch(r'[a-z]+', r):
                sys.exit(f'odd reading {r!r} for {ch} ({code})')
            out[code] = output_form(r)
    return out


def main():
    readings = load_readings(READINGS)
    ranges = level1(readings)
    second = level2(readings)
    syllables = sorted({s for _, _, s in ranges} | set(second.values()))
    index = {s: i + 1 for i, s in enumerate(syllables)}
    w = sys.stdout.write
    w('// Generated by scripts/gen_pinyin_table.py from the Unihan readings. Do not edit.\n')
    w('// GB 2312 code = row * 100 + cell.\n\n')
    w(f'inline constexpr std::size_t kPinyinSyllableCount = {len(syllables) + 1};\n')
    w('inline constexpr std::string_view kPinyinSyllables[kPinyinSyllableCount] = {\n    "",')
    for i, s in enumerate(syllables):
        w('\n    ' if i % 10 == 0 else ' ')
        w(f'"{s}",')
    w('\n};\n\n')
    w('// Level 1: consecutive codes sharing a syllable, in GB 2312 order.\n')
    w(f'inline constexpr PinyinRange kPinyinLevel1[{len(ranges)}] = {{')
    for i, (a, b, s) in enumerate(ranges):
        w('\n    ' if i % 6 == 0 else ' ')
        w(f'{{{a}, {b}, {index[s]}}},')
    w('\n};\n\n')
    w('// Level 2: syllable index per cell (0: no entry), rows 56 to 87.\n')
    w('inline constexpr std::uint16_t kPinyinLevel2[32][94] = {\n')
    for row in range(56, 88):
        cells = [index.get(second.get(row * 100 + cell, ''), 0) for cell in range(1, 95)]
        w(f'    {{ // row {row}\n')
        for i in range(0, 94, 16):
            w('        ' + ', '.join(str(c) for c in cells[i:i + 16]) + ',\n')
        w('    },\n')
    w('};\n')
    print(f'{len(ranges)} level-1 ranges, {len(second)} level-2 entries, {len(syllables)} syllables',
          file=sys.stderr)


if __name__ == '__main__':
    main()
