;; A test plug-in that inverts the samples and declares a parameter, under a name that already ends in
;; an ellipsis.
(module
  (memory (export "memory") 2)
  (global $top (mut i32) (i32.const 65536))
  (data (i32.const 16) "{\"id\":\"test.alpha\",\"name\":\"Alpha\e2\80\a6\",\"kind\":\"filter\",\"params\":{\"amount\":{\"type\":\"number\",\"min\":0,\"max\":1,\"default\":0.5}}}")
  (func (export "qv_abi_version") (result i32) (i32.const 1))
  (func (export "qv_manifest") (result i64) (i64.const 519691042832))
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
    (local $i i32) (local $end i32)
    (local.set $i (local.get $p))
    (local.set $end (i32.add (local.get $p) (local.get $len)))
    (block $done
      (loop $next
        (br_if $done (i32.ge_u (local.get $i) (local.get $end)))
        (f32.store (local.get $i) (f32.sub (f32.const 1) (f32.load (local.get $i))))
        (local.set $i (i32.add (local.get $i) (i32.const 4)))
        (br $next)))
    (i32.const 0))
  )
