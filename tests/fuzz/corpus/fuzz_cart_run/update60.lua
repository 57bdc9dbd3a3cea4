-- with _update60 defined, _update must never run and the rate is 60
function _init() n=0 end
function _update() printh("_update called") end
function _update60()
  n+=1
  printh("u60 "..n.." fps "..stat(7))
  if n==3 then stop() end
end
function _draw() end
