import { useEffect, useLayoutEffect, useRef, useState, type DependencyList, type RefObject } from 'react';

/** The element's width, kept current by a resize observer; 0 until measured. */
export function useElementWidth(el: Element | null): number {
  const [w, setW] = useState(0);
  useEffect(() => {
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver((entries) => {
      const next = entries[0]?.contentRect.width ?? 0;
      setW((prev) => (Math.abs(next - prev) < 0.5 ? prev : next));
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [el]);
  return w;
}

/** The element's client width (its box less borders and scroll bar), followed as it resizes;
 *  0 until measured and while `enabled` is false. `passive` measures after paint instead of
 *  before it: needed when the ref is an ancestor's, which is not attached yet when a child's
 *  layout effects run. Each caller passes the same `passive` on every render. */
export function useClientWidth(ref: RefObject<HTMLElement | null>, { enabled = true, passive = false } = {}): number {
  const [w, setW] = useState(0);
  const useMeasureEffect = passive ? useEffect : useLayoutEffect;
  useMeasureEffect(() => {
    const el = ref.current;
    if (!el || !enabled) return;
    const read = () => setW(el.clientWidth);
    read();
    if (typeof ResizeObserver !== 'undefined') {
      const ro = new ResizeObserver(read);
      ro.observe(el);
      return () => ro.disconnect();
    }
    window.addEventListener('resize', read);
    return () => window.removeEventListener('resize', read);
  }, [ref, enabled]);
  return w;
}

/** Runs `effect` once the dependencies have stayed unchanged for `delay` ms. */
export function useDebouncedEffect(effect: () => void, deps: DependencyList, delay: number): void {
  const ref = useRef(effect);
  ref.current = effect;
  useEffect(() => {
    const t = setTimeout(() => ref.current(), delay);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, delay]);
}

export function usePrevPropValue<T>(value: T): T | undefined {
  const ref = useRef<T | undefined>(undefined);
  const prev = ref.current;
  useEffect(() => {
    ref.current = value;
  });
  return prev;
}

export function useContainerDimensions(holder: RefObject<HTMLElement | null>) {
  const [dims, setDims] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const measure = () => {
      const el = holder.current;
      const width = el ? el.offsetWidth : 0;
      const height = el ? el.offsetHeight : 0;
      setDims((d) => (d.width === width && d.height === height ? d : { width, height }));
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [holder]);
  return dims;
}
