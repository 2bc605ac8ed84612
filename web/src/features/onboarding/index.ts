// The sign-up flow, which the app shell gives the sign-in screen to hand over to (loaded when
// first opened).
export { loadSignupFlow } from './pages';
