function _update() x+=1 end
function _draw() end
-->8
for i=1,10 do printh(i) end
