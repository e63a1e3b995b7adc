;; A test plug-in module.
(module
  (memory (export "memory") 2)
  (global $top (mut i32) (i32.const 65536))
  (data (i32.const 16) "{\"id\":\"test.deeper\",\"name\":\"Deeper\",\"kind\":\"filter\",\"params\":{\"amount\":{\"type\":\"number\",\"min\":0,\"max\":1,\"default\":1}}}")
  (func (export "qv_abi_version") (result i32) (i32.const 1))
  (func (export "qv_manifest") (result i64) (i64.const 506806140944))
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
;; qv_filter calls down through `width` nested frames after 100 shallow calls that leave by
;; `return` and by a branch out of the function body: the depth must come back down after each.
  (func $down_ret (param $n i32) (result i32)
    (if (i32.eqz (local.get $n)) (then (return (i32.const 0))))
    (call $down_ret (i32.sub (local.get $n) (i32.const 1))))
  (func $down_br (param $n i32) (result i32)
    (drop (br_if 0 (i32.const 0) (i32.eqz (local.get $n))))
    (call $down_br (i32.sub (local.get $n) (i32.const 1))))
  (func (export "qv_filter") (param $p i32) (param $len i32) (param $w i32) (param $h i32) (param $c i32)
        (param $fmt i32) (param $j i32) (param $jl i32) (result i32)
    (local $k i32)
    (loop $again
      (drop (call $down_ret (i32.const 3)))
      (drop (call $down_br (i32.const 3)))
      (br_if $again (i32.lt_u (local.tee $k (i32.add (local.get $k) (i32.const 1))) (i32.const 100))))
    (call $down_ret (local.get $w))))
