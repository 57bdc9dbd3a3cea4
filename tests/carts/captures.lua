-- captures: six frames drawn and recorded flip by flip (frame 4 repeats frame 3), each frame's
-- screen memory printed as 128 hex rows after its flip; then the ring saved as GIFs at scales 1
-- and 3, the screen as PNGs at the default scale and at 1, and the cart as "[cart]" text.
hex="0123456789abcdef"

function dump(f)
 for y=0,127 do
  local s=""
  for x=0,63 do
   local v=@(0x6000+y*64+x)
   s..=sub(hex,v\16+1,v\16+1)..sub(hex,v%16+1,v%16+1)
  end
  printh("f"..f.." "..y.." "..s)
 end
end

function scene(f)
 cls(f%2)
 rectfill(f*10,20,f*10+30,50,8+f%8)
 circfill(64,90,8+f,12)
 print("frame "..f,2,2,7)
end

extcmd("rec_frames")
for f=0,5 do
 scene(f==4 and 3 or f)
 flip()
 dump(f)
end
extcmd("video",1)
extcmd("video",3)
extcmd("screen")
extcmd("screen",1)
save("@clip")
printh("done")
