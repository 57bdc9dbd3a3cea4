-- sfx and music with the sound queries: effects 63 and 0 start on channels 0 and 1 at note 0
function p(...) local s = '' for i = 1, select('#', ...) do s = s .. (i > 1 and ' ' or '') .. tostr((select(i, ...))) end printh(s) end
function n(...) return select('#', ...) end
p('sfx', n(sfx(3, 4)), sfx(-1), n(sfx(3, -2)), n(sfx(-2)), sfx(70), sfx(-5), n(sfx()))
p('music', n(music(0)), n(music()), n(music(-1, 500)), n(music(2, 0, 3)))
local s = '' for i = 16, 26 do s = s .. stat(i) .. ' ' end p('stat 16-26', s)
s = '' for i = 46, 57 do s = s .. tostr(stat(i)) .. ' ' end p('stat 46-57', s)
