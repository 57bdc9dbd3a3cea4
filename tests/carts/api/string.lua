-- string and conversion functions
function p(...) local s = '' for i = 1, select('#', ...) do s = s .. (i > 1 and ' ' or '') .. tostr((select(i, ...))) end printh(s) end
function n(...) return select('#', ...) end
p('tostr', tostr() == '', tostr(nil), tostr({}), tostr(true), tostr(1.5), tostr(-0.25))
p('tostr hex', tostr(-1, 1), tostr(1.5, 3), tostr(1, 2), tostr(0.5, true), tostr(0.5, false))
p('tonum', tonum('12'), tonum('abc', 4), tonum('ff', 1), tonum('8000', 3), tonum('1z', 1), n(tonum('abc')))
p('tonum more', tostr(tonum(true, 2), 1), tonum(true), tonum(false), n(tonum({})), tonum('0x10'), tonum('0b101'))
p('sub', sub('hello', 2, 3), sub('hello', -3), sub('hello', 0), sub('hello', 4, 2) == '', sub('hello', 2, 'x'))
p('sub edges', sub('', 0, 1) == '', sub(12345, 2, 3), sub('abc', 2, 99), sub('abc', -99, 1), n(sub({})))
local t = split('1,2,,x') p('split', #t, type(t[1]), t[2], t[3] == '', t[4])
t = split('1,2', ',', false) p('split strings', type(t[1]), type(t[2]))
t = split('abcde', 2) p('split groups', #t, t[1], t[2], t[3])
t = split('12a', '') p('split chars', #t, type(t[1]), t[2], t[3])
t = split('a;b', ';x') p('split first char', #t, t[1], t[2])
p('split none', n(split()), n(split({})), #split(''))
p('ord', ord('abc', 2, 2)) p('ord past', ord('abc', 3, 2)) p('ord none', n(ord('abc', 1, 0)), ord('A'))
p('chr', chr(72, 105), chr(256 + 65), chr() == '')
p('type', n(type()), type(nil), type(1), type('s'), type({}), type(p))
