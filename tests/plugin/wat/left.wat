;; A test plug-in with one pixel of overlap: every sample of a one-channel band takes the value of its
;; left neighbour, so the margins the host adds show in the result.
(module
  (memory (export "memory") 2)
  (global $top (mut i32) (i32.const 65536))
  (data (i32.const 16) "{\"id\":\"test.left\",\"name\":\"Left\",\"kind\":\"filter\",\"area\":\"canvas\",\"overlap\":1}")
  (func (export "qv_abi_version") (result i32) (i32.const 1))
  (func (export "qv_manifest") (result i64) (i64.const 326417514512))
  (func (export "qv_alloc") (param $n i32) (result i32)
    (local $p i32)
    (local.set $p (global.get $top))
    (global.set $top (i32.and (i32.add (i32.add (global.get $top) (local.get $n)) (i32.const 15)) (i32.const -16)))
    (block $ok
      (loop $grow
        (br_if $ok (i32.le_u (global.get $top) (i32.mul (memory.size) (i32.const 65536))))
        (if (i32.eq (memory.grow (i32.const 16)) (i32.const -1)) (then (return (i32.const 0))))
        (br $grow)))
    (local.get $p))
  (func (export "qv_filter") (param $p i32) (param $len i32) (param $w i32) (param $h i32) (param $c i32)
        (param $fmt i32) (param $j i32) (param $jl i32) (result i32)
    (local $i i32)
    ;; Walking down from the last sample, each takes the one before it; the first keeps its value.
    (local.set $i (i32.sub (local.get $len) (i32.const 4)))
    (block $done
      (loop $next
        (br_if $done (i32.le_s (local.get $i) (i32.const 0)))
        (f32.store (i32.add (local.get $p) (local.get $i))
                   (f32.load (i32.sub (i32.add (local.get $p) (local.get $i)) (i32.const 4))))
        (local.set $i (i32.sub (local.get $i) (i32.const 4)))
        (br $next)))
    (i32.const 0))
  )
